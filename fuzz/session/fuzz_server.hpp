#pragma once
// One real server for the whole fuzzing process, on loopback, serving the
// tree's root, with its own threads. Timeouts are short so that any wait a
// fuzzed session can cause ends within a fuzzing step.
//
// It is never stopped nor destroyed: joined at exit, its threads would free
// their OpenSSL per-thread state after OpenSSL's own exit handler, and that
// state would read as leaked. Idle between inputs, it may as well run to the end.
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

#include "session/tree.hpp"

namespace tovask::fuzz {

// The fuzzing user's name and password; the seed corpus logs in with them.
inline constexpr const char* kUser = "fuzz";
inline constexpr const char* kPassword = "fuzzpass";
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

  // Waits until `sessions` sessions in all have ended; false when one is
  // still running after `limit`.
  bool wait_sessions_ended(std::size_t sessions, std::chrono::milliseconds limit);

  // What the server's "Internal failure" records said since the last call:
  // a command that threw, which ends its session with a 451.
  std::vector<std::string> take_internal_failures();

  struct Records;

 private:
  std::shared_ptr<Records> records_;
  asio::io_context io_;
  std::vector<std::thread> threads_;
  std::uint16_t port_ = 0;
};

}  // namespace tovask::fuzz
