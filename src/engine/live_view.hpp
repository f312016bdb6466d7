#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovask::ftp::engine {

class SessionSet;

enum class TransferKind { Download, Upload, Listing };

// A running transfer as its session records it. Only `bytes` changes while
// it runs: the copy adds each chunk to it with one relaxed add, and readers
// on other threads load it, so a transfer never waits for a reader.
struct LiveTransfer {
  std::uint64_t id = 0;
  TransferKind kind = TransferKind::Download;
  std::string path;  // as the session sees it
  std::string name;  // the last name of the path, or the whole path
  std::optional<std::uint64_t> total;
  std::chrono::steady_clock::time_point began;
  std::atomic<std::uint64_t> bytes{0};
};

struct TransferView {
  std::uint64_t id = 0;  // unique in the server's run
  TransferKind kind = TransferKind::Download;
  std::string path;
  std::string name;
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> total;  // a download's size less its restart offset
  std::chrono::steady_clock::time_point began;
};

enum class SessionActivity { AwaitingLogin, Idle, Command };

// One session as it stood when the snapshot was taken.
struct SessionView {
  std::uint64_t id = 0;  // stable while the session lives, never reused in a run
  std::string address;   // "ip:port", as in the activity lines
  std::optional<std::string> user;
  std::chrono::steady_clock::time_point connected;
  SessionActivity activity = SessionActivity::AwaitingLogin;
  std::string verb;  // the command being handled, when activity is Command
  std::vector<TransferView> transfers;
};

// The window's and the runner's view of the sessions of whichever server
// serves at the moment. Any thread; empty while no server serves.
class LiveSessions {
 public:
  // All sessions in order of connection.
  std::vector<SessionView> snapshot() const;
  // Ends the session `id` as a server stop ends it, with a 421 to its client;
  // false when no such session lives (any more).
  bool cut_off(std::uint64_t id) const;

  // The server's side: it shows its sessions while it serves.
  void attach(const std::shared_ptr<SessionSet>& sessions);
  void detach();

 private:
  std::shared_ptr<SessionSet> current() const;

  mutable std::mutex mu_;
  std::weak_ptr<SessionSet> sessions_;
};

// The name a transfer shows: the last name of `path`, or the whole path when
// it ends in none (the top).
std::string transfer_display_name(std::string_view path);

}  // namespace tovask::ftp::engine
