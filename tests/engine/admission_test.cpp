// Who is let in: the address that the per-client limits count by, and the
// cap on connections that have not logged in yet.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/client_key.hpp"
#include "engine_support.hpp"

namespace tovask::ftp::engine::testing {
namespace {

using std::chrono::milliseconds;

TEST(ClientKey, AnIpv6ClientIsItsSlash64) {
  struct Case {
    const char* peer;
    const char* key;
  };
  const Case cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"127.0.0.2", "127.0.0.2"},
      // Reached over a dual-stack socket: the IPv4 client it is.
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::"},
      {"2001:db8:1:3::1", "2001:db8:1:3::"},
      {"2001:db8:ffff:ffff::", "2001:db8:ffff:ffff::"},
      {"::1", "::"},
      // A link-local client is its network, whichever interface it came by.
      {"fe80::1%1", "fe80::"},
      // IPv4 embedded any other way is an IPv6 address like any other.
      {"64:ff9b::c000:207", "64:ff9b::"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client_key(asio::ip::make_address(c.peer)).to_string(), c.key) << c.peer;
  }
}

TEST(Admission, ConnectionsNotLoggedInAreCapped) {
  TestServer::Options options;
  options.settings.unauthenticated_soft_limit = 2;
  options.settings.max_unauthenticated = 6;
  auto draw = std::make_shared<std::atomic<double>>(0.0);
  options.settings.admission_draw = [draw] { return draw->load(); };
  TestServer server(options);
  const std::string greeting = "220 Test FTP hazır\r\n";
  const std::string too_many = "421 Too many connections\r\n";

  // With 2 to 6 waiting for their login, the chance of a refusal rises from
  // 0 by a quarter per connection: a draw below it turns the newcomer away.
  struct Step {
    double draw;
    bool admitted;
  };
  const Step steps[] = {
      {0.0, true},     // 0 waiting: below the soft limit nobody is refused
      {0.0, true},     // 1
      {0.0, true},     // 2: the soft limit, a chance of 0
      {0.0, false},    // 3: a chance of 1/4
      {0.3, true},     //
      {0.3, false},    // 4: 1/2
      {0.6, true},     //
      {0.8, true},     // 5: 3/4
      {0.999, false},  // 6: the cap
  };
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    draw->store(steps[i].draw);
    auto c = std::make_unique<RawClient>(server.port());
    if (steps[i].admitted) {
      ASSERT_EQ(c->reply(), greeting) << "step " << i;
      waiting.push_back(std::move(c));
    } else {
      EXPECT_EQ(c->reply(), too_many) << "step " << i;
      EXPECT_TRUE(c->closed_by_server()) << "step " << i;
    }
  }
  ASSERT_EQ(waiting.size(), 6u);

  // A login frees its place at once: its 230 comes after the count.
  EXPECT_EQ(waiting[0]->cmd("USER alice"), "331 Password Required\r\n");
  EXPECT_EQ(waiting[0]->cmd("PASS secret"), "230 User logged in, proceed\r\n");
  RawClient after_login(server.port());
  EXPECT_EQ(after_login.reply(), greeting);
  // The newcomer took the last place.
  RawClient at_cap(server.port());
  EXPECT_EQ(at_cap.reply(), too_many);

  // So does a connection that leaves before logging in.
  EXPECT_EQ(waiting[1]->cmd("QUIT"), "221 Bye!\r\n");
  EXPECT_TRUE(waiting[1]->closed_by_server());
  bool admitted = false;
  for (int i = 0; i < 50 && !admitted; ++i) {
    RawClient again(server.port());
    admitted = again.reply() == greeting;
    if (!admitted) std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(admitted);
}

}  // namespace
}  // namespace tovask::ftp::engine::testing
