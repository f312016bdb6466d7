// One client address cannot hold the passive range: its ports, waiting or
// in quarantine, in all its sessions and across reconnects, are capped, and
// another client still gets a port.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine_support.hpp"

namespace tovask::ftp::engine::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kHostB = 0x7f000002;  // 127.0.0.2
const std::string kRefused = "425 No data connection established\r\n";

TEST(PassiveCap, OneAddressHoldsSevenPortsAtMost) {
  TestServer::Options options;
  options.passive_first = 20100;
  options.passive_last = 20199;
  // Long enough that no port leaves it while the cap is looked at.
  options.settings.passive_quarantine = milliseconds(8'000);
  options.settings.passive_accept_timeout = milliseconds(30'000);
  TestServer server(options);
  ASSERT_EQ(options.settings.max_passive_ports_per_client, 7u);
  server.root().write("a.txt", "A");
  const std::string fetched = "150 Sending data\r\n226 Successfully sent\r\nA";

  // Each newer PASV gives the older port up to the quarantine, where it
  // still counts: 3 + 3 + 1.
  auto a1 = logged_in(server);
  auto a2 = logged_in(server);
  auto a3 = logged_in(server);
  for (RawClient* c : {a1.get(), a1.get(), a1.get(), a2.get(), a2.get(), a2.get()}) {
    ASSERT_NE(c->pasv_port(), 0);
  }
  const std::uint16_t a3_port = a3->pasv_port();
  ASSERT_NE(a3_port, 0);
  EXPECT_EQ(a1->cmd("PASV"), kRefused);
  EXPECT_EQ(a2->cmd("EPSV"), kRefused);

  // Another address is not held back.
  auto b = logged_in(server, kHostB);
  const std::uint16_t b_port = b->pasv_port();
  ASSERT_NE(b_port, 0);
  EXPECT_EQ(download(*b, b_port, kHostB), fetched);

  // A port whose data connection came counts no more.
  EXPECT_EQ(download(*a3, a3_port), fetched);
  ASSERT_NE(a1->pasv_port(), 0);
  EXPECT_EQ(a2->cmd("PASV"), kRefused);

  // The ports of sessions that ended, the one still waiting (a1's newest)
  // included, go to the quarantine and count on for the client that
  // reconnects: a late data connection must not reach its next session.
  for (auto* c : {a1.get(), a2.get(), a3.get()}) {
    EXPECT_EQ(c->cmd("QUIT"), "221 Bye!\r\n");
    EXPECT_TRUE(c->closed_by_server());
  }
  auto again = logged_in(server);
  EXPECT_EQ(again->cmd("PASV"), kRefused);
  EXPECT_NE(b->pasv_port(), 0);

  // Once they leave the quarantine, the client is served again.
  std::uint16_t port = 0;
  for (auto until = Clock::now() + std::chrono::seconds(30); port == 0 && Clock::now() < until;) {
    port = again->pasv_port();
    if (port == 0) std::this_thread::sleep_for(milliseconds(200));
  }
  ASSERT_NE(port, 0);
  EXPECT_EQ(download(*again, port), fetched);
}

}  // namespace
}  // namespace tovask::ftp::engine::testing
