/*
 * Checks passive-mode data ports from both ends: which port ranges can be served, how the PASV and
 * EPSV replies are worded, and how a listener is opened, accepted from and closed. The tests open
 * a PassiveListener through PassivePorts, connect real loopback clients to it, then run the accept
 * coroutine on an io_context and look at its status. Clients connect before the accept starts,
 * which works on one thread because the system completes connections to a listening socket by
 * itself.
 */
#include "engine/passive.hpp"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <atomic>
#include <thread>
#include <vector>

#include "data/loopback.hpp"
#include "support/test_system.hpp"

namespace tovask::ftp::engine {
namespace {

using asio::ip::make_address;
using test::Client;
using test::run;
// Long enough for any loaded machine; the tests end well before it.
constexpr std::chrono::milliseconds kWait{15'000};

// The ports first..last of a server of their own.
std::shared_ptr<PassivePorts> range(std::uint16_t first, std::uint16_t last) {
  // The quarantine is new on each call, so two ranges never share held ports.
  return std::make_shared<PassivePorts>(first, last,
                                        std::make_shared<PortQuarantine>(std::chrono::seconds(60)));
}

// Each test owns its own ports within 12000-12999: ctest runs them in parallel.

TEST(PassiveRange, AllPortsCannotBeServed) {
  struct Case {
    std::uint16_t first, last;
    bool servable;
  };
  // 0-65534 and 1-65535 hold 65535 ports each, the most that 16 bits can count; 0-65535 holds
  // 65536, one too many, and 5-4 runs backwards.
  const Case cases[] = {{50000, 50020, true}, {7, 7, true},      {0, 65534, true},
                        {1, 65535, true},     {0, 65535, false}, {5, 4, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(check_passive_range(c.first, c.last).ok(), c.servable) << c.first << "-" << c.last;
  }
  asio::io_context io;
  const auto ip = make_address("127.0.0.1");
  // Opening must refuse the full range too, not only the check above.
  EXPECT_FALSE(range(0, 65535)->open(io.get_executor(), ip, ip));
}

TEST(PassiveReply, Texts) {
  // The port goes out as its high and low byte: 195 * 256 + 80 = 50000.
  EXPECT_EQ(pasv_reply_text(make_address("192.168.1.20"), 50000),
            "Entering Passive Mode (192,168,1,20,195,80)");
  EXPECT_EQ(pasv_reply_text(make_address("10.0.0.1"), 52001),
            "Entering Passive Mode (10,0,0,1,203,33)");
  // A mapped address is written as its IPv4 part, and port 256 gives the bytes 1 and 0.
  EXPECT_EQ(pasv_reply_text(make_address("::ffff:127.0.0.1"), 256),
            "Entering Passive Mode (127,0,0,1,1,0)");
  // PASV has room for four address bytes only, so an IPv6 address yields no text.
  EXPECT_EQ(pasv_reply_text(make_address("::1"), 50000), std::nullopt);
  EXPECT_EQ(epsv_reply_text(50020), "Entering Extended Passive Mode (|||50020|)");
}

TEST(PassiveReply, SameIpSeesMappedAddresses) {
  EXPECT_TRUE(same_ip(make_address("127.0.0.1"), make_address("::ffff:127.0.0.1")));
  EXPECT_TRUE(same_ip(make_address("::1"), make_address("::1")));
  EXPECT_FALSE(same_ip(make_address("127.0.0.1"), make_address("127.0.0.2")));
  // Both end in the same 32 bits, but only the second is a mapped IPv4 address, namely 0.0.0.1.
  EXPECT_FALSE(same_ip(make_address("::1"), make_address("::ffff:0.0.0.1")));
}

TEST(PassiveOpen, PortsComeFromTheRangeOnTheControlIp) {
  asio::io_context io;
  const auto ip = make_address("127.0.0.1");
  auto ports = range(12000, 12099);
  std::vector<PassiveListener> held;
  for (int i = 0; i < 5; ++i) {
    auto l = ports->open(io.get_executor(), ip, ip);
    ASSERT_TRUE(l) << l.error().text();
    EXPECT_GE(l->port(), 12000);
    EXPECT_LE(l->port(), 12099);
    held.push_back(std::move(*l));
  }
  // Held listeners keep their ports: no two share one.
  for (std::size_t i = 0; i < held.size(); ++i) {
    for (std::size_t j = i + 1; j < held.size(); ++j) EXPECT_NE(held[i].port(), held[j].port());
  }
}

TEST(PassiveOpen, BusyRangeFailsUntilThePortIsFreed) {
  asio::io_context io;
  const auto ip = make_address("127.0.0.1");
  // With a single port in the range, a second open has nowhere else to go while the first listener
  // lives.
  auto ports = range(12900, 12900);
  auto first = ports->open(io.get_executor(), ip, ip);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->port(), 12900);
  auto second = ports->open(io.get_executor(), ip, ip);
  EXPECT_FALSE(second);
  first->close();
  EXPECT_TRUE(ports->open(io.get_executor(), ip, ip));
  // A port bound by another program is no port of ours.
  asio::ip::tcp::acceptor other(io, {ip, 12901});
  EXPECT_FALSE(range(12901, 12901)->open(io.get_executor(), ip, ip));
}

class PassiveAccept : public testing::Test {
 protected:
  asio::io_context io;

  PassiveListener open(const char* ip, std::uint16_t first) {
    const auto address = make_address(ip);
    // Twenty ports from `first`: 12100 ends at 12119, just below the next block at 12120. A new
    // `first` must keep that distance from the others.
    auto l = range(first, first + 19)->open(io.get_executor(), address, address);
    // ASSERT macros work only in functions returning void, so a failed open throws, which gtest
    // reports as a failure.
    if (!l) throw std::runtime_error(l.error().text());
    return std::move(*l);
  }
};

TEST_F(PassiveAccept, ControlPeerGetsTheConnectionOnce) {
  struct Case {
    const char* local;  // the control connection's local address
    const char* peer;   // the control connection's peer, and where the client connects from
    const char* reach;  // where the client connects to
    std::uint16_t first;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", "127.0.0.1", 12100},
      {"::1", "::1", "::1", 12120},
      // A dual-stack control socket sees IPv4 clients as mapped addresses.
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1", "127.0.0.1", 12200},
  };
  for (const Case& c : cases) {
    PassiveListener listener = open(c.local, c.first);
    // An IPv6 client stays unbound, since Client binds IPv4 sources only; its socket is opened by
    // the connect.
    Client client(make_address(c.reach).is_v4() ? "127.0.0.1" : "");
    ASSERT_FALSE(client.connect(make_address(c.reach), listener.port())) << c.local;
    AcceptResult r = run(io, listener.accept(make_address(c.peer), kWait));
    ASSERT_EQ(r.status, AcceptStatus::Connected) << c.local;
    asio::write(*r.socket, asio::buffer(std::string("hello")));
    // The close is what ends read_all below; without it the client would sit until its receive
    // timeout.
    r.socket->close();
    EXPECT_EQ(client.read_all(), "hello");
    // One PASV, one data connection: the port no longer listens.
    Client late;
    // An error is the expected result here: the connect must fail.
    EXPECT_TRUE(late.connect(make_address(c.reach), listener.port())) << c.local;
  }
}

TEST_F(PassiveAccept, ConnectionFromAnotherIpIsResetAndTheWaitGoesOn) {
  const auto ip = make_address("127.0.0.1");
  PassiveListener listener = open("127.0.0.1", 12140);
  Client stranger("127.0.0.2");
  ASSERT_FALSE(stranger.connect(ip, listener.port()));
  Client owner("127.0.0.1");
  // The owner connects second, so the stranger is ahead of it in the queue and has to be refused
  // first.
  ASSERT_FALSE(owner.connect(ip, listener.port()));
  int refused = 0;
  AcceptResult r = run(io, listener.accept(ip, kWait, [&] { ++refused; }));
  ASSERT_EQ(r.status, AcceptStatus::Connected);
  EXPECT_EQ(refused, 1);
  asio::write(*r.socket, asio::buffer(std::string("hello")));
  r.socket->close();
  EXPECT_EQ(owner.read_all(), "hello");
  // The stranger learns at once that nothing is coming.
  std::error_code ec;
  char byte;
  stranger.socket().read_some(asio::buffer(&byte, 1), ec);
  // Wine hands a reset (SO_LINGER 0) to the peer as an orderly end.
  EXPECT_TRUE(ec == asio::error::connection_reset ||
              (test_system::running_under_wine() && ec == asio::error::eof))
      << ec.message();
}

// A stream of strangers, for longer than the wait: the deadline holds.
TEST_F(PassiveAccept, StrangersDoNotPutTheDeadlineOff) {
  const auto ip = make_address("127.0.0.1");
  PassiveListener listener = open("127.0.0.1", 12240);
  // Copied so that the thread below never touches the listener.
  const std::uint16_t port = listener.port();
  std::atomic<bool> done{false};
  std::thread strangers([&] {
    // The strangers stop after 3 s by themselves. If each one restarted the wait, the accept would
    // still end, but past the 2 s limit checked below, and the test would fail rather than hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done && std::chrono::steady_clock::now() < until) {
      Client stranger("127.0.0.2");
      stranger.connect(ip, port);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  int refused = 0;
  const auto began = std::chrono::steady_clock::now();
  // At one stranger about every 20 ms, several arrive within these 300 ms.
  AcceptResult r = run(io, listener.accept(ip, std::chrono::milliseconds(300), [&] { ++refused; }));
  const auto waited = std::chrono::steady_clock::now() - began;
  done = true;
  strangers.join();
  EXPECT_EQ(r.status, AcceptStatus::TimedOut);
  EXPECT_GT(refused, 0);
  EXPECT_LT(waited, std::chrono::seconds(2));
}

TEST_F(PassiveAccept, NobodyConnectsInTime) {
  PassiveListener listener = open("127.0.0.1", 12160);
  AcceptResult r =
      run(io, listener.accept(make_address("127.0.0.1"), std::chrono::milliseconds(20)));
  EXPECT_EQ(r.status, AcceptStatus::TimedOut);
  // A timeout leaves the port listening; it is given up only by the close that follows.
  EXPECT_TRUE(listener.is_open());
  listener.close();
  Client late("127.0.0.1");
  EXPECT_TRUE(late.connect(make_address("127.0.0.1"), listener.port()));
}

TEST_F(PassiveAccept, CloseEndsAPendingAccept) {
  PassiveListener listener = open("127.0.0.1", 12180);
  std::optional<AcceptResult> r;
  asio::co_spawn(io, listener.accept(make_address("127.0.0.1"), kWait),
                 [&](std::exception_ptr, AcceptResult result) { r = std::move(result); });
  // Queued behind the start of the accept, so it finds the accept waiting.
  asio::post(io, [&] { listener.close(); });
  // Returns once the accept has ended. Were the close not to wake it, the status would be that of
  // a wait run out after 15 s, not Closed.
  io.run();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, AcceptStatus::Closed);
  EXPECT_FALSE(listener.is_open());
}

}  // namespace
}  // namespace tovask::ftp::engine
