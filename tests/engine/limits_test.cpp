// What holds against a flooding, guessing or slow client, and how a transfer
// that cannot finish ends for the client.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine_support.hpp"
#include "support/test_socket.hpp"
#include "support/test_system.hpp"

namespace tovask::ftp::engine::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kHostA = 0x7f000001;  // 127.0.0.1
constexpr std::uint32_t kHostB = 0x7f000002;
constexpr std::uint32_t kHostC = 0x7f000003;

TEST(Limits, ConnectionsOverTheLimitsAreTurnedAway) {
  TestServer::Options options;
  options.settings.max_connections_per_ip = 3;
  options.settings.max_connections = 5;
  TestServer server(options);
  const std::string greeting = "220 Test FTP hazır\r\n";
  const std::string too_many = "421 Too many connections\r\n";

  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawClient>(server.port(), kHostA));
    ASSERT_EQ(held.back()->reply(), greeting);
  }
  // One address over its share.
  RawClient fourth(server.port(), kHostA);
  EXPECT_EQ(fourth.reply(), too_many);
  EXPECT_TRUE(fourth.closed_by_server());
  // Other addresses still get in, up to the total.
  for (std::uint32_t host : {kHostB, kHostB}) {
    held.push_back(std::make_unique<RawClient>(server.port(), host));
    ASSERT_EQ(held.back()->reply(), greeting);
  }
  RawClient over_total(server.port(), kHostC);
  EXPECT_EQ(over_total.reply(), too_many);
  EXPECT_TRUE(over_total.closed_by_server());
  // A session that ends makes room again.
  EXPECT_EQ(held.front()->cmd("QUIT"), "221 Bye!\r\n");
  EXPECT_TRUE(held.front()->closed_by_server());
  bool admitted = false;
  for (int i = 0; i < 50 && !admitted; ++i) {
    RawClient again(server.port(), kHostA);
    admitted = again.reply() == greeting;
    if (!admitted) std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(admitted);
  // Turned-away connections left no trace in the activity: the two sessions
  // that ended (the one that quit, the one admitted again) are all there is.
  EXPECT_TRUE(server.wait_events([](const auto& events) { return events.size() >= 2; }));
  std::vector<std::string> seen;
  for (const auto& e : server.events()) seen.push_back(e.text);
  EXPECT_EQ(seen, (std::vector<std::string>{"LoggedOut", "LoggedOut"}));
}

TEST(Limits, AnUnfinishedLineHasATimeLimitAnIdleSessionDoesNot) {
  TestServer::Options options;
  options.settings.line_timeout = milliseconds(300);
  TestServer server(options);

  // Bytes trickle in without an end of line: the connection is closed.
  RawClient slow(server.port());
  slow.reply();
  auto started = Clock::now();
  slow.send_raw("NO");
  std::this_thread::sleep_for(milliseconds(100));
  slow.send_raw("O");
  EXPECT_TRUE(slow.closed_by_server());
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));

  // A line that is finished in time is served, and a session that sends
  // nothing for longer than the line limit stays open.
  RawClient fine(server.port());
  fine.reply();
  fine.send_raw("NO");
  std::this_thread::sleep_for(milliseconds(100));
  fine.send_raw("OP\r\n");
  EXPECT_EQ(fine.reply(), "200 Successfully did nothing\r\n");
  std::this_thread::sleep_for(milliseconds(600));
  EXPECT_EQ(fine.cmd("NOOP"), "200 Successfully did nothing\r\n");
}

// A wrong password is answered after a pause that holds no thread: guessers
// wait side by side, and meanwhile others are served, the right password
// included. The pause is long so that a loaded machine still fits the rest
// of the exchange inside it.
TEST(Limits, FailedLoginsWaitWithoutHoldingAThread) {
  constexpr milliseconds kPause{3000};
  TestServer::Options options;
  options.settings.failed_login_delay = kPause;
  TestServer server(options);  // two runtime threads

  struct Guess {
    std::string failed;
    Clock::duration waited;
    std::string next;   // the command sent right behind the wrong password
    std::string login;  // the right password afterwards
  };
  std::vector<std::future<Guess>> guesses;
  for (int i = 0; i < 8; ++i) {
    guesses.push_back(std::async(std::launch::async, [&server] {
      RawClient g(server.port());
      g.reply();
      g.cmd("USER alice");
      Guess guess;
      const auto sent = Clock::now();
      g.send_raw("PASS wrong\r\nNOOP\r\n");
      guess.failed = g.reply();
      guess.waited = Clock::now() - sent;
      guess.next = g.reply();
      g.cmd("USER alice");
      guess.login = g.cmd("PASS secret");
      return guess;
    }));
  }

  // All eight are in their pause at once, and none is answered before
  // another client has logged in and been served.
  ASSERT_TRUE(
      server.wait_logs([](const RecordedLog& r) { return r.message == "Login failed"; }, 8));
  RawClient bystander(server.port());
  bystander.reply();
  EXPECT_EQ(bystander.cmd("USER alice"), "331 Password Required\r\n");
  EXPECT_EQ(bystander.cmd("PASS secret"), "230 User logged in, proceed\r\n");
  EXPECT_EQ(bystander.cmd("NOOP"), "200 Successfully did nothing\r\n");
  for (auto& g : guesses) {
    EXPECT_EQ(g.wait_for(milliseconds(0)), std::future_status::timeout);
  }

  for (auto& g : guesses) {
    const Guess guess = g.get();
    EXPECT_EQ(guess.failed, "530 Authentication failed\r\n");
    EXPECT_GE(guess.waited, kPause);
    EXPECT_EQ(guess.next, "200 Successfully did nothing\r\n");
    EXPECT_EQ(guess.login, "230 User logged in, proceed\r\n");
  }
}

// A client that takes the end of the data for the end of the file must not
// be handed an orderly end when the transfer did not finish.
TEST(Limits, AnInterruptedDownloadEndsWithAReset) {
  if (test_system::running_under_wine()) {
    GTEST_SKIP()
        << "under Wine a connection closed with SO_LINGER 0 reaches the peer as an orderly "
           "end, not the reset Windows sends";
  }
  TestServer server(TestServer::with_ports(21));
  const std::string contents(64 << 20, 'x');
  server.root().write("big.bin", contents);
  server.root().write("small.bin", "all of it");
  RawClient c(server.port());
  c.login();

  // A finished download ends in order, with every byte.
  int fd = c.pasv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.cmd("RETR small.bin"), "150 Sending data\r\n");
  std::string got;
  EXPECT_EQ(RawClient::read_to_end(fd, &got), "eof");
  EXPECT_EQ(got, "all of it");
  EXPECT_EQ(c.reply(), "226 Successfully sent\r\n");

  // The server stops in the middle of one.
  fd = c.pasv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.cmd("RETR big.bin"), "150 Sending data\r\n");
  char some[4096];
  ASSERT_GT(test_socket::receive(fd, some, sizeof some, /*whole=*/true), 0);
  auto stopping = std::async(std::launch::async, [&server] { return server.stop(); });
  got.clear();
  EXPECT_EQ(RawClient::read_to_end(fd, &got), "reset");
  EXPECT_LT(got.size() + sizeof some, contents.size());
  EXPECT_TRUE(stopping.get().ok());
}

// A client told of a passive port may connect after its session gave the port
// up. The IP address is all that can be checked, so were the port handed to
// the next session, that session's file would go to the late client.
TEST(Limits, APortWhoseClientNeverCameIsNotHandedToAnotherSession) {
  TestServer::Options options;
  options.passive_first = options.passive_last = 11960;
  options.settings.passive_accept_timeout = milliseconds(200);
  options.settings.passive_quarantine = milliseconds(1500);
  TestServer server(options);
  server.root().write("a.bin", "alice's file");

  RawClient carol(server.port());
  carol.login();
  std::uint16_t port = carol.pasv_port();
  ASSERT_EQ(port, 11960);
  ASSERT_TRUE(server.wait_logs([](const RecordedLog& r) {
    return r.message == "Passive port closed: no data connection in time";
  }));

  // The only port is held, not given to alice.
  RawClient alice(server.port());
  alice.login();
  EXPECT_EQ(alice.cmd("PASV"), "425 No data connection established\r\n");
  // carol's client comes late: a reset, and nobody's bytes.
  std::string got;
  int fd = RawClient::connect_to(port);
  ASSERT_GE(fd, 0);
  const std::string end = RawClient::read_to_end(fd, &got);
  // Wine hands a reset (SO_LINGER 0) to the peer as an orderly end at times.
  EXPECT_TRUE(end == "reset" || (end == "eof" && test_system::running_under_wine())) << end;
  EXPECT_EQ(got, "");

  // Afterwards the port serves again.
  int data = -1;
  for (auto until = Clock::now() + std::chrono::seconds(5); data < 0 && Clock::now() < until;) {
    data = alice.pasv();
    if (data < 0) std::this_thread::sleep_for(milliseconds(100));
  }
  ASSERT_GE(data, 0);
  EXPECT_EQ(alice.cmd("RETR a.bin"), "150 Sending data\r\n");
  EXPECT_EQ(RawClient::read_all(data), "alice's file");
  EXPECT_EQ(alice.reply(), "226 Successfully sent\r\n");
}

}  // namespace
}  // namespace tovask::ftp::engine::testing
