/*
 * Drives one raw control connection from greeting through login to QUIT and checks each reply to
 * the byte, then the two events the server recorded for it.
 */
#include <gtest/gtest.h>

#include "engine_support.hpp"

namespace tovask::ftp::engine::testing {
namespace {

TEST(Control, GreetsLogsInAndSaysBye) {
  TestServer server;
  RawClient c(server.port());
  EXPECT_EQ(c.reply(), "220 Test FTP hazır\r\n");
  EXPECT_EQ(c.cmd("USER alice"), "331 Password Required\r\n");
  EXPECT_EQ(c.cmd("PASS secret"), "230 User logged in, proceed\r\n");
  EXPECT_EQ(c.cmd("QUIT"), "221 Bye!\r\n");
  EXPECT_TRUE(c.closed_by_server());
  // The logout event may be recorded after the client sees the connection close, so the test waits
  // for both events before it indexes them.
  ASSERT_TRUE(server.wait_events([](auto& ev) { return ev.size() == 2; }));
  auto ev = server.events();
  EXPECT_EQ(ev[0].text, "LoggedIn");
  EXPECT_EQ(ev[1].text, "LoggedOut");
  EXPECT_EQ(ev[1].meta.username, "alice");
  EXPECT_EQ(ev[1].meta.sequence, 2u);
  EXPECT_TRUE(server.stop().ok());
}

}  // namespace
}  // namespace tovask::ftp::engine::testing
