#pragma once
// One real server at a time for the whole fuzzing process, on loopback,
// serving the tree's root, on threads of its own. Timeouts are short so that
// any wait a fuzzed session can cause ends within a fuzzing step.
//
// An input may stop it; the next input then gets a fresh one on the same
// threads. The threads are never stopped: joined at exit, they would free
// their OpenSSL per-thread state after OpenSSL's own exit handler, and that
// state would read as leaked. Idle between inputs, they may as well run to
// the end.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/live_view.hpp"
#include "session/tree.hpp"

namespace tovask::fuzz {

// Passive ports from the fuzzer's own block (21000-21999), apart from the
// ranges the tests use.
inline constexpr std::uint16_t kPassiveFirst = 21100;
inline constexpr std::uint16_t kPassiveLast = 21199;

class FuzzServer {
 public:
  // Starts the server on the tree's root; aborts when it cannot. With
  // `show_log`, the server's log records go to stderr.
  FuzzServer(const Tree& tree, bool show_log);
  FuzzServer(const FuzzServer&) = delete;
  FuzzServer& operator=(const FuzzServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Waits until every session has ended: at least `greeted` in all since
  // the start, and every one the server took in; false when one is still
  // running after `limit`.
  bool wait_sessions_ended(std::size_t greeted, std::chrono::milliseconds limit);

  // What the server's "Internal failure" records said since the last call:
  // a command that threw, which ends its session with a 451.
  std::vector<std::string> take_internal_failures();

  // What the window's button does to the session whose client is at
  // `address` ("ip:port"); false when the live view shows no such session.
  bool cut_off(const std::string& address) const;
  // Asks the server to stop, from any thread; it stops on its own threads.
  void request_stop();
  // After request_stop: waits for the server to have stopped, then starts
  // a fresh one. Returns why the stop was not clean ("" when it was).
  std::string finish_stop(std::chrono::milliseconds limit);

  struct Records;

 private:
  void start();

  const Tree& tree_;
  std::shared_ptr<Records> records_;
  std::shared_ptr<ftp::engine::LiveSessions> live_ = std::make_shared<ftp::engine::LiveSessions>();
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::vector<std::thread> threads_;
  std::uint16_t port_ = 0;
};

}  // namespace tovask::fuzz
