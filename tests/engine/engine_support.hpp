#pragma once
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "engine/server.hpp"

namespace tovask::ftp::engine::testing {

// A folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  void write(const std::string& rel, const std::string& contents) const;
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  void mkdir(const std::string& rel) const;

 private:
  std::filesystem::path path_;
};

// A thread with a stack of a chosen size (0: the system's default), joined
// by join() or at its end.
class StackThread {
 public:
  StackThread(std::size_t stack_size, std::function<void()> body);
  StackThread(StackThread&& other) noexcept;
  StackThread& operator=(StackThread&&) = delete;
  ~StackThread();
  void join();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct TestUser {
  std::string password;
  std::string home;  // absolute, or relative to the server's root ("" is the root)
  bool enabled = true;
};

struct RecordedEvent {
  std::string text;  // e.g. "LoggedIn", "MadeDir /a", "Renamed /a -> /b", "Sent /f 10"
  EventMeta meta;
};

struct RecordedLog {
  std::string message;
  KeyValues pairs;  // logger pairs followed by the record's own
  std::optional<std::string> get(const std::string& key) const;
};

// An engine serving 127.0.0.1 on an ephemeral control port from a temporary
// root, run by two threads. Events and log records are recorded.
class TestServer {
 public:
  struct Options {
    EngineSettings settings = short_settings();
    std::uint16_t passive_first = 11900;
    std::uint16_t passive_last = 11909;
    std::string greeting = "Test FTP hazır";
    // name -> user; by default "alice"/"secret" at the root, "bob"/"pw" in bob/.
    std::optional<std::map<std::string, TestUser>> users;
    // How long the presence listener holds the session at a logout.
    std::chrono::milliseconds logout_delay{0};
    // Called on the pool thread before every storage call with its name
    // ("make_dir", "list", ...) and path; it may block to play a slow disk.
    std::function<void(std::string_view call, std::string_view path)> storage_probe;
    // The stack size of the server's threads; 0 for the system's default. A
    // small one shows a session whose stack grows with the input.
    std::size_t thread_stack = 0;
  };
  static EngineSettings short_settings();
  // Options whose passive range is slot number `slot` (ten ports each) of
  // 11000-11899, so that tests running at the same time never share ports.
  static Options with_ports(int slot);

  TestServer();
  explicit TestServer(Options options);
  ~TestServer();

  std::uint16_t port() const { return port_; }
  const TempDir& root() const { return root_; }
  // Asks for shutdown and waits for listen to return; its result.
  Status stop();

  // The sessions as the window sees them.
  LiveSessions& live() const { return *live_; }

  std::vector<RecordedEvent> events() const;
  std::vector<RecordedLog> logs() const;
  // Waits until `pred` holds for the recorded events (or a generous deadline).
  bool wait_events(const std::function<bool(const std::vector<RecordedEvent>&)>& pred) const;
  // Waits until `count` log records satisfy `pred`.
  bool wait_logs(const std::function<bool(const RecordedLog&)>& pred, std::size_t count = 1) const;

  struct Shared;

 private:
  void start(Options options);

  TempDir root_;
  std::shared_ptr<LiveSessions> live_ = std::make_shared<LiveSessions>();
  std::shared_ptr<Shared> shared_;
  asio::io_context io_;
  std::vector<StackThread> threads_;
  std::uint16_t port_ = 0;
  std::optional<Status> result_;
  bool stopped_ = false;
};

// A blocking control-connection client that sees the exact bytes.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port, std::uint32_t from_ip = 0);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  // Raw bytes out.
  void send_raw(const std::string& bytes);
  // Sends what the socket takes without blocking; the byte count (0 when full).
  long send_some(const std::string& bytes);
  // A line with CR LF appended.
  void send(const std::string& line) { send_raw(line + "\r\n"); }
  // One whole reply (multi-line included) with its line ends, or "" when the
  // connection closed or nothing arrived in time.
  std::string reply();
  // send + reply.
  std::string cmd(const std::string& line) {
    send(line);
    return reply();
  }
  // Whether the server closed the connection (reads until EOF or timeout).
  bool closed_by_server();
  void login(const std::string& user = "alice", const std::string& pass = "secret");

  // PASV: the advertised port, or 0 unless the reply names 127.0.0.1 and a port.
  std::uint16_t pasv_port();
  // PASV, then a connection to the advertised port from the client's own
  // address; the data socket, or -1.
  int pasv();
  // EPSV, the same.
  int epsv();
  // Everything the peer sends until it closes; the socket is closed.
  static std::string read_all(int fd);
  // How a data connection ended after all its bytes: "eof" for an orderly
  // end, "reset" when the peer reset it, "timeout" or another error text.
  // The socket is closed.
  static std::string read_to_end(int fd, std::string* bytes = nullptr);
  // Sends `bytes` and closes the socket.
  static void write_all(int fd, const std::string& bytes);
  static int connect_to(std::uint16_t port);
  // The same from the local address `from_ip` (host order, e.g. 127.0.0.2).
  static int connect_from(std::uint32_t from_ip, std::uint16_t port);

 private:
  std::string read_line();

  int fd_ = -1;
  std::uint32_t from_ip_ = 0;
  std::string buffer_;
  bool eof_ = false;
  bool closed_ = false;
};

// A client at `from` (host order; 0 for 127.0.0.1), logged in as alice.
std::unique_ptr<RawClient> logged_in(const TestServer& server, std::uint32_t from = 0);

// RETR a.txt over the passive `port` the session last announced, connected
// from `from`: the replies, then the bytes ("no connection" when refused).
std::string download(RawClient& c, std::uint16_t port, std::uint32_t from = 0);

}  // namespace tovask::ftp::engine::testing
