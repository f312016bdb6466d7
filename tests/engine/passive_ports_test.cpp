// Passive ports under pressure: a connection from another address leaves the
// prepared data connection to its client, and a range whose ports are all
// held for late clients of others still serves a new client.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "engine_support.hpp"
#include "support/test_system.hpp"

namespace tovask::ftp::engine::testing {
namespace {

constexpr std::uint32_t kHostA = 0x7f000001;  // 127.0.0.1
constexpr std::uint32_t kHostB = 0x7f000002;
constexpr std::uint32_t kHostC = 0x7f000003;
constexpr std::uint32_t kHostD = 0x7f000004;
constexpr std::uint32_t kHostE = 0x7f000005;
const std::string kRefused = "425 No data connection established\r\n";
const std::string kFetched = "150 Sending data\r\n226 Successfully sent\r\nA";

// The first `count` ports of slot `slot`; nothing leaves the quarantine or
// expires while a test looks.
TestServer::Options small_range(int slot, int count) {
  TestServer::Options o = TestServer::with_ports(slot);
  o.passive_last = static_cast<std::uint16_t>(o.passive_first + count - 1);
  o.settings.passive_quarantine = std::chrono::seconds(60);
  o.settings.passive_accept_timeout = std::chrono::seconds(60);
  return o;
}

// How a connection to a port that is not the caller's ends.
void expect_turned_away(int fd) {
  ASSERT_GE(fd, 0);
  std::string got;
  const std::string end = RawClient::read_to_end(fd, &got);
  // Wine hands a reset (SO_LINGER 0) to the peer as an orderly end at times.
  EXPECT_TRUE(end == "reset" || (end == "eof" && test_system::running_under_wine())) << end;
  EXPECT_EQ(got, "");
}

// More rounds than one client's share of ports, the stranger before and
// after the transfer command: were its connections to use the ports up, the
// client's transfers would fail and its allowance run out.
TEST(PassiveStranger, IsResetAndTheClientIsServed) {
  TestServer server(small_range(70, 10));
  server.root().write("a.txt", "A");
  auto c = logged_in(server, kHostA);
  const int rounds = 9;
  for (int i = 0; i < rounds; ++i) {
    SCOPED_TRACE(i);
    const bool command_first = i % 2 == 1;
    const std::uint16_t port = c->pasv_port();
    ASSERT_NE(port, 0);
    if (command_first) {
      ASSERT_EQ(c->cmd("RETR a.txt"), "150 Sending data\r\n");
    }
    expect_turned_away(RawClient::connect_from(kHostB, port));
    if (command_first) {
      int fd = RawClient::connect_from(kHostA, port);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(RawClient::read_all(fd), "A");
      EXPECT_EQ(c->reply(), "226 Successfully sent\r\n");
    } else {
      EXPECT_EQ(download(*c, port, kHostA), kFetched);
    }
  }
  EXPECT_TRUE(server.wait_logs(
      [](const RecordedLog& r) {
        return r.message == "Data connection from a foreign address refused";
      },
      rounds));
}

// Three addresses leave four ports behind: each stays held for its late
// client, and the range is full. A fourth address is given the one held
// longest; its former client is turned away by the new listener.
TEST(PassiveRange, AFullRangeGivesAnotherAddressThePortHeldLongest) {
  TestServer server(small_range(71, 4));
  server.root().write("a.txt", "A");
  std::map<std::uint16_t, std::uint32_t> owner;
  auto b = logged_in(server, kHostB);
  const std::uint16_t oldest = b->pasv_port();
  owner[oldest] = kHostB;
  owner[b->pasv_port()] = kHostB;  // gives `oldest` up
  auto c = logged_in(server, kHostC);
  owner[c->pasv_port()] = kHostC;
  auto d = logged_in(server, kHostD);
  owner[d->pasv_port()] = kHostD;
  ASSERT_EQ(owner.size(), 4u);
  ASSERT_EQ(owner.count(0), 0u);
  for (RawClient* left : {b.get(), c.get(), d.get()}) {
    EXPECT_EQ(left->cmd("QUIT"), "221 Bye!\r\n");
    EXPECT_TRUE(left->closed_by_server());
  }

  auto e = logged_in(server, kHostE);
  const std::uint16_t port = e->pasv_port();
  EXPECT_EQ(port, oldest);
  ASSERT_NE(port, 0);
  expect_turned_away(RawClient::connect_from(owner[port], port));
  EXPECT_EQ(download(*e, port, kHostE), kFetched);
  // The others are still held for their clients.
  for (const auto& [held, from] : owner) {
    if (held != port) expect_turned_away(RawClient::connect_from(from, held));
  }
}

// Held ports are taken back only for another address: a client that gave up
// every port of the range waits for its own ports to be freed. A port still
// waiting for its client is never taken.
TEST(PassiveRange, HeldPortsAreNotTakenBackForTheirOwnAddress) {
  TestServer server(small_range(72, 4));
  server.root().write("a.txt", "A");
  auto b = logged_in(server, kHostB);
  for (int i = 0; i < 4; ++i) ASSERT_NE(b->pasv_port(), 0) << i;
  // Gives up the fourth as well.
  EXPECT_EQ(b->cmd("PASV"), kRefused);
  auto b_again = logged_in(server, kHostB);
  EXPECT_EQ(b_again->cmd("EPSV"), kRefused);

  auto c = logged_in(server, kHostC);
  const std::uint16_t c_port = c->pasv_port();
  ASSERT_NE(c_port, 0);
  // Three held for b, one waiting for c.
  EXPECT_EQ(b->cmd("PASV"), kRefused);
  EXPECT_EQ(download(*c, c_port, kHostC), kFetched);
}

// A port that was just used comes back behind the free ones: the next two
// requests never get it. Repeated, as a random draw among three ports would
// pass a single round by chance.
TEST(PassiveRange, APortJustUsedIsGivenAfterTheOthers) {
  TestServer server(small_range(73, 3));
  server.root().write("a.txt", "A");
  auto first = logged_in(server, kHostA);
  auto second = logged_in(server, kHostA);
  auto third = logged_in(server, kHostA);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const std::uint16_t used = first->pasv_port();
    ASSERT_NE(used, 0);
    ASSERT_EQ(download(*first, used, kHostA), kFetched);
    const std::uint16_t next = second->pasv_port();
    const std::uint16_t after = third->pasv_port();
    ASSERT_NE(next, 0);
    ASSERT_NE(after, 0);
    EXPECT_NE(next, used);
    EXPECT_NE(after, used);
    EXPECT_EQ(download(*second, next, kHostA), kFetched);
    EXPECT_EQ(download(*third, after, kHostA), kFetched);
  }
}

}  // namespace
}  // namespace tovask::ftp::engine::testing
