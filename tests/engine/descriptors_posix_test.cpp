// A server that runs out of file descriptors waits for them to come back
// instead of spinning, and serves again afterwards. The server runs in a
// process of its own with a lowered descriptor limit, so that the test's own
// clients are not short of them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine_support.hpp"
#include "support/test_socket.hpp"

namespace tovask::ftp::engine::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Descriptors the server's process may have: enough for its runtime and a
// few sessions, far fewer than the connections the test opens.
constexpr int kServerLimit = 64;
constexpr int kFillers = 96;

// What the server process tells about itself when asked.
struct Report {
  std::int64_t cpu_us = 0;           // its CPU time, all threads
  std::int64_t accept_failures = 0;  // failed accepts on the control port so far
};

// engine_descriptor_server in a process of its own, talked to over two
// pipes; ended and reaped at the end.
class ServerProcess {
 public:
  ServerProcess(int limit, std::uint16_t first, std::uint16_t last) {
    const std::string args[] = {ENGINE_DESCRIPTOR_SERVER, std::to_string(limit),
                                std::to_string(first), std::to_string(last)};
    char* argv[] = {const_cast<char*>(args[0].c_str()), const_cast<char*>(args[1].c_str()),
                    const_cast<char*>(args[2].c_str()), const_cast<char*>(args[3].c_str()),
                    nullptr};
    int to_server[2], from_server[2];
    if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      // Only calls that are safe after a fork of a threaded process.
      ::dup2(to_server[0], STDIN_FILENO);
      ::dup2(from_server[1], STDOUT_FILENO);
      for (int fd : {to_server[0], to_server[1], from_server[0], from_server[1]}) ::close(fd);
      ::execv(argv[0], argv);
      _exit(127);
    }
    ::close(to_server[0]);
    ::close(from_server[1]);
    requests_ = to_server[1];
    answers_ = from_server[0];
    port_ = static_cast<std::uint16_t>(std::stoul(answer()));
  }
  ~ServerProcess() {
    ::close(requests_);
    ::close(answers_);
    // It ends by itself once its input ends; a hung one is ended.
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(milliseconds(100));
    }
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  std::uint16_t port() const { return port_; }
  Report report() {
    if (::write(requests_, "?\n", 2) != 2) throw std::runtime_error("the server is gone");
    Report r;
    if (std::sscanf(answer().c_str(), "%" SCNd64 " %" SCNd64, &r.cpu_us, &r.accept_failures) != 2) {
      throw std::runtime_error("no report");
    }
    return r;
  }

 private:
  // One line from the server, without its end.
  std::string answer() {
    std::string line;
    char ch;
    while (::read(answers_, &ch, 1) == 1 && ch != '\n') line += ch;
    if (line.empty()) throw std::runtime_error("the server is gone");
    return line;
  }

  pid_t pid_ = -1;
  int requests_ = -1;
  int answers_ = -1;
  std::uint16_t port_ = 0;
};

TEST(Descriptors, HeldPortsWaitOutAShortageWithoutSpinning) {
  ServerProcess server(kServerLimit, 20200, 20219);
  RawClient alice(server.port());
  alice.login();
  // Three ports given up into the quarantine.
  std::vector<std::uint16_t> held;
  for (int i = 0; i < 3; ++i) held.push_back(alice.pasv_port());
  for (auto port : held) ASSERT_NE(port, 0);
  EXPECT_EQ(alice.cmd("ABOR"), "226 Closed data channel\r\n");

  // Connections until the server has no descriptor left to accept one.
  std::vector<int> fillers;
  for (int i = 0; i < kFillers; ++i) {
    int fd = RawClient::connect_to(server.port());
    ASSERT_GE(fd, 0);
    fillers.push_back(fd);
  }
  bool short_of_descriptors = false;
  for (auto until = Clock::now() + std::chrono::seconds(10);
       !short_of_descriptors && Clock::now() < until;) {
    short_of_descriptors = server.report().accept_failures > 0;
    if (!short_of_descriptors) std::this_thread::sleep_for(milliseconds(50));
  }
  ASSERT_TRUE(short_of_descriptors);

  // Late clients wait in the held ports' backlogs: every accept there fails
  // at once while the shortage lasts. A spinning server would spend about
  // as much CPU time as passes (a bound on a spin, not a speed).
  std::vector<int> late;
  for (auto port : held) {
    for (int i = 0; i < 2; ++i) late.push_back(RawClient::connect_to(port));
  }
  for (int fd : late) ASSERT_GE(fd, 0);
  const Report before = server.report();
  const auto started = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Report after = server.report();
  const auto wall_us =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
  EXPECT_LT(after.cpu_us - before.cpu_us, wall_us / 4)
      << "CPU " << after.cpu_us - before.cpu_us << " us in " << wall_us << " us";

  // Once descriptors are back, the late clients are turned away (the ports
  // were held all along) and the server serves again.
  for (int fd : fillers) test_socket::close(fd);
  for (int fd : late) EXPECT_EQ(RawClient::read_to_end(fd), "reset");
  const std::uint16_t port = alice.pasv_port();
  ASSERT_NE(port, 0);
  int data = RawClient::connect_to(port);
  ASSERT_GE(data, 0);
  EXPECT_EQ(alice.cmd("RETR a.txt"), "150 Sending data\r\n");
  EXPECT_EQ(RawClient::read_all(data), "A");
  EXPECT_EQ(alice.reply(), "226 Successfully sent\r\n");
  RawClient newcomer(server.port());
  EXPECT_EQ(newcomer.reply(), "220 Test FTP hazır\r\n");
}

}  // namespace
}  // namespace tovask::ftp::engine::testing
