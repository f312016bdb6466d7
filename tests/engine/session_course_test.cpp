// How a session runs its course: many lines in one read, a stop at any point
// of it, and the time a connection has to log in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine_support.hpp"
#include "support/test_socket.hpp"

namespace tovask::ftp::engine::testing {
namespace {

using std::chrono::milliseconds;

std::string repeated(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

// Commands of the kind that waits (login, storage) but that are answered at
// once, sent thousands at a time: a loop that went deeper with every line
// ran out of stack within one read of them.
TEST(SessionCourse, ManyPipelinedLinesOfTheWaitingKindAreServedInOrder) {
  TestServer::Options options = TestServer::with_ports(30);
  options.thread_stack = 512 * 1024;
  TestServer server(options);
  RawClient c(server.port());
  c.reply();
  constexpr int kLines = 3000;
  c.send_raw(repeated("PASS x\r\n", kLines) + "NOOP\r\n");
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(c.reply(), "503 Please supply a username first\r\n") << "line " << i;
  }
  EXPECT_EQ(c.reply(), "200 Successfully did nothing\r\n");

  EXPECT_EQ(c.cmd("USER alice"), "331 Password Required\r\n");
  EXPECT_EQ(c.cmd("PASS secret"), "230 User logged in, proceed\r\n");
  c.send_raw(repeated("RNTO b\r\n", kLines) + repeated("MKD /../../x\r\n", 1) + "NOOP\r\n");
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(c.reply(), "450 Please tell me what file you want to rename first\r\n")
        << "line " << i;
  }
  c.reply();  // the MKD's own answer
  EXPECT_EQ(c.reply(), "200 Successfully did nothing\r\n");
}

std::size_t count_events(const TestServer& server, const std::string& text) {
  auto events = server.events();
  return std::count_if(events.begin(), events.end(),
                       [&](const RecordedEvent& e) { return e.text == text; });
}

std::size_t count_ends(const TestServer& server) {
  auto logs = server.logs();
  return std::count_if(logs.begin(), logs.end(), [](const RecordedLog& r) {
    return r.message == "Control connection closed";
  });
}

// A server stop ends a session exactly once wherever it finds it: one logout
// event and one end record, however many pieces of work the session had.
TEST(SessionCourse, AStopAtAnyPointEndsTheSessionOnce) {
  struct Stage {
    const char* name;
    std::function<void(TestServer::Options&)> configure;
    // Brings a session to the point; returns a data socket to close after, or -1.
    std::function<int(TestServer&, RawClient&)> reach;
  };
  const std::string big(8 << 20, 'x');
  const Stage stages[] = {
      {"greeting that waits for the client to read",
       [](TestServer::Options& o) { o.greeting = std::string(4 << 20, 'g'); },
       [](TestServer& s, RawClient&) {
         EXPECT_TRUE(s.wait_logs(
             [](const RecordedLog& r) { return r.message == "Starting control loop"; }));
         return -1;
       }},
      {"logged in and idle", nullptr,
       [](TestServer&, RawClient& c) {
         c.login();
         return -1;
       }},
      {"the pause after a failed login",
       [](TestServer::Options& o) { o.settings.failed_login_delay = milliseconds(5'000); },
       [](TestServer&, RawClient& c) {
         c.reply();
         EXPECT_EQ(c.cmd("USER alice"), "331 Password Required\r\n");
         c.send("PASS wrong");
         std::this_thread::sleep_for(milliseconds(100));
         return -1;
       }},
      {"a storage command that waits",
       [](TestServer::Options& o) {
         o.storage_probe = [](std::string_view call, std::string_view) {
           if (call == "make_dir") std::this_thread::sleep_for(milliseconds(300));
         };
       },
       [](TestServer&, RawClient& c) {
         c.login();
         c.send("MKD slow");
         std::this_thread::sleep_for(milliseconds(100));
         return -1;
       }},
      {"a download the client does not read", nullptr,
       [&big](TestServer& s, RawClient& c) {
         s.root().write("big.bin", big);
         c.login();
         int data = c.pasv();
         EXPECT_EQ(c.cmd("RETR big.bin"), "150 Sending data\r\n");
         std::this_thread::sleep_for(milliseconds(100));
         return data;
       }},
      {"an upload under way", nullptr,
       [](TestServer&, RawClient& c) {
         c.login();
         int data = c.pasv();
         EXPECT_EQ(c.cmd("STOR up.bin"), "150 Ready to receive data\r\n");
         test_socket::send(data, "part", 4);
         std::this_thread::sleep_for(milliseconds(100));
         return data;
       }},
      {"a prepared data connection nobody used", nullptr,
       [](TestServer&, RawClient& c) {
         c.login();
         EXPECT_NE(c.pasv_port(), 0);
         return -1;
       }},
  };
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.name);
    TestServer::Options options = TestServer::with_ports(31);
    if (stage.configure) stage.configure(options);
    TestServer server(options);
    RawClient c(server.port());
    const int data = stage.reach(server, c);
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(count_events(server, "LoggedOut"), 1u);
    EXPECT_EQ(count_ends(server), 1u);
    if (data >= 0) test_socket::close(data);
  }
}

// A connection that does not log in in time is closed as an idle one is,
// without a logout; a logged-in one is not held to that time.
TEST(SessionCourse, AConnectionHasALimitedTimeToLogIn) {
  TestServer::Options options = TestServer::with_ports(32);
  options.settings.login_grace = milliseconds(300);
  TestServer server(options);

  RawClient waiting(server.port());
  waiting.reply();
  RawClient halfway(server.port());
  halfway.reply();
  EXPECT_EQ(halfway.cmd("USER alice"), "331 Password Required\r\n");
  RawClient prompt(server.port());
  prompt.login();

  for (RawClient* late : {&waiting, &halfway}) {
    EXPECT_EQ(late->reply(), "221 Session timed out. Closing control connection\r\n");
    EXPECT_TRUE(late->closed_by_server());
  }
  EXPECT_EQ(prompt.cmd("NOOP"), "200 Successfully did nothing\r\n");
  EXPECT_TRUE(server.wait_logs(
      [](const RecordedLog& r) { return r.message == "Control connection closed"; }, 2));
  EXPECT_EQ(count_ends(server), 2u);
  EXPECT_EQ(count_events(server, "LoggedOut"), 0u);
}

}  // namespace
}  // namespace tovask::ftp::engine::testing
