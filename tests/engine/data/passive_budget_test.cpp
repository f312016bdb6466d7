// How many passive ports one client holds, and that a port counts to its
// client for exactly as long as it is bound for nobody else.
#include "engine/passive_budget.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <vector>

#include "data/loopback.hpp"
#include "engine/passive.hpp"

namespace tovask::ftp::engine {
namespace {

using asio::ip::make_address;
using test::Client;
using test::run;
constexpr std::chrono::milliseconds kWait{15'000};

// Ports 20000-20099 of this file's block.

TEST(PassiveBudget, EachClientHasItsOwnShare) {
  auto budget = std::make_shared<PassiveBudget>(2);
  std::vector<PassiveBudget::Ticket> held;
  for (int i = 0; i < 2; ++i) held.push_back(budget->take(make_address("127.0.0.1")));
  for (const auto& t : held) EXPECT_TRUE(t);
  // The same client over a dual-stack socket is no other client.
  EXPECT_FALSE(budget->take(make_address("127.0.0.1")));
  EXPECT_FALSE(budget->take(make_address("::ffff:127.0.0.1")));
  EXPECT_EQ(budget->held(make_address("127.0.0.1")), 2u);
  // Another address has its own share; an IPv6 client is its /64.
  EXPECT_TRUE(budget->take(make_address("127.0.0.2")));
  auto v6 = budget->take(make_address("2001:db8:1:2::1"));
  auto v6_same_net = budget->take(make_address("2001:db8:1:2:ffff:ffff:ffff:ffff"));
  EXPECT_TRUE(v6 && v6_same_net);
  EXPECT_FALSE(budget->take(make_address("2001:db8:1:2::2")));
  EXPECT_TRUE(budget->take(make_address("2001:db8:1:3::1")));

  // A ticket gives its place back once, wherever it was moved to.
  PassiveBudget::Ticket moved = std::move(held[0]);
  held.clear();
  EXPECT_EQ(budget->held(make_address("127.0.0.1")), 1u);
  moved = budget->take(make_address("127.0.0.1"));  // and the one it held goes back
  EXPECT_EQ(budget->held(make_address("127.0.0.1")), 1u);
  moved.reset();
  moved.reset();
  EXPECT_EQ(budget->held(make_address("127.0.0.1")), 0u);
}

class BudgetedPort : public testing::Test {
 protected:
  asio::io_context io;
  std::shared_ptr<PassiveBudget> budget = std::make_shared<PassiveBudget>(7);
  const asio::ip::address ip = make_address("127.0.0.1");

  std::shared_ptr<PortQuarantine> quarantine =
      std::make_shared<PortQuarantine>(std::chrono::seconds(60));

  PassiveListener open(std::uint16_t port) {
    auto ports = std::make_shared<PassivePorts>(port, port, quarantine);
    auto l = ports->open(io.get_executor(), ip, ip, budget->take(ip));
    if (!l) throw std::runtime_error(l.error().text());
    return std::move(*l);
  }
  bool bound(std::uint16_t port) {
    return !std::make_shared<PassivePorts>(port, port, quarantine)->open(io.get_executor(), ip, ip);
  }
  std::size_t held() const { return budget->held(ip); }
};

TEST_F(BudgetedPort, AnAcceptedOrClosedPortCountsNoMore) {
  // Nobody came in time: the port is still bound, and still counts.
  PassiveListener waited = open(20000);
  EXPECT_EQ(run(io, waited.accept(ip, std::chrono::milliseconds(20))).status,
            AcceptStatus::TimedOut);
  EXPECT_EQ(held(), 1u);
  waited.close();
  EXPECT_EQ(held(), 0u);

  PassiveListener used = open(20001);
  Client client("127.0.0.1");
  ASSERT_FALSE(client.connect(ip, used.port()));
  AcceptResult r = run(io, used.accept(ip, kWait));
  ASSERT_EQ(r.status, AcceptStatus::Connected);
  EXPECT_EQ(held(), 0u);
}

// A connection from another address changes nobody's count: the port counts
// to its client as long as it would have without it.
TEST_F(BudgetedPort, AStrangerCountsForNobody) {
  const auto stranger_ip = make_address("127.0.0.2");
  PassiveListener listener = open(20030);
  Client stranger("127.0.0.2");
  ASSERT_FALSE(stranger.connect(ip, listener.port()));
  EXPECT_EQ(run(io, listener.accept(ip, std::chrono::milliseconds(50))).status,
            AcceptStatus::TimedOut);
  EXPECT_EQ(held(), 1u);
  EXPECT_EQ(budget->held(stranger_ip), 0u);
  Client client("127.0.0.1");
  ASSERT_FALSE(client.connect(ip, listener.port()));
  EXPECT_EQ(run(io, listener.accept(ip, kWait)).status, AcceptStatus::Connected);
  EXPECT_EQ(held(), 0u);
  EXPECT_EQ(budget->held(stranger_ip), 0u);
}

// A held port taken back for another client counts to that client alone.
// Its own client is not given it back early: that is what the hold is for.
TEST_F(BudgetedPort, APortTakenBackCountsToItsNewClient) {
  const auto other = make_address("127.0.0.2");
  auto ports = std::make_shared<PassivePorts>(20040, 20040, quarantine);
  auto first = ports->open(io.get_executor(), ip, ip, budget->take(ip));
  ASSERT_TRUE(first) << first.error().text();
  quarantine->hold(std::move(*first));
  EXPECT_FALSE(ports->open(io.get_executor(), ip, ip, budget->take(ip)));
  EXPECT_EQ(held(), 1u);

  auto taken = ports->open(io.get_executor(), ip, other, budget->take(other));
  ASSERT_TRUE(taken) << taken.error().text();
  EXPECT_EQ(taken->port(), 20040);
  EXPECT_EQ(held(), 0u);
  EXPECT_EQ(budget->held(other), 1u);
  // The first client comes late, and finds the new listener.
  Client late("127.0.0.1");
  ASSERT_FALSE(late.connect(ip, taken->port()));
  Client client("127.0.0.2");
  ASSERT_FALSE(client.connect(ip, taken->port()));
  int refused = 0;
  EXPECT_EQ(run(io, taken->accept(other, kWait, [&] { ++refused; })).status,
            AcceptStatus::Connected);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(budget->held(other), 0u);
}

// The quarantine lets no port go early, however many one client gives up at
// once: each counts to its client until its hold ends.
TEST_F(BudgetedPort, AQuarantinedPortCountsUntilItIsFreed) {
  auto quarantine = std::make_shared<PortQuarantine>(std::chrono::seconds(60));
  for (std::uint16_t port = 20010; port < 20015; ++port) quarantine->hold(open(port));
  io.poll();
  EXPECT_EQ(held(), 5u);
  for (std::uint16_t port = 20010; port < 20015; ++port) EXPECT_TRUE(bound(port)) << port;
  quarantine->close_all();
  io.run();
  EXPECT_EQ(held(), 0u);
  for (std::uint16_t port = 20010; port < 20015; ++port) EXPECT_FALSE(bound(port)) << port;

  // A hold that runs out frees the port and its place together.
  auto brief = std::make_shared<PortQuarantine>(std::chrono::milliseconds(50));
  brief->hold(open(20020));
  EXPECT_EQ(held(), 1u);
  io.restart();
  io.run();
  EXPECT_EQ(held(), 0u);
  EXPECT_FALSE(bound(20020));
}

}  // namespace
}  // namespace tovask::ftp::engine
