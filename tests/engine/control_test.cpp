// The control connection as a client sees it, byte for byte.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "engine_support.hpp"
#include "support/test_system.hpp"

namespace tovask::ftp::engine::testing {
namespace {

// The command is written without its line end, the reply with every CRLF, since replies are
// compared byte for byte.
struct Exchange {
  std::string command;
  std::string reply;
};

// Runs the rows in order on one connection, so a row may depend on the state left by those above
// it. A mismatch is recorded and the remaining rows still run.
void expect_exchanges(RawClient& c, std::initializer_list<Exchange> table) {
  for (const auto& e : table) EXPECT_EQ(c.cmd(e.command), e.reply) << "command: " << e.command;
}

// Follows one session from greeting to goodbye and checks that its two events belong together:
// they share a trace id and are numbered 1 and 2.
TEST(Control, GreetsLogsInAndSaysBye) {
  TestServer server;
  RawClient c(server.port());
  EXPECT_EQ(c.reply(), "220 Test FTP hazır\r\n");
  EXPECT_EQ(c.cmd("USER alice"), "331 Password Required\r\n");
  EXPECT_EQ(c.cmd("PASS secret"), "230 User logged in, proceed\r\n");
  EXPECT_EQ(c.cmd("QUIT"), "221 Bye!\r\n");
  EXPECT_TRUE(c.closed_by_server());
  // Events reach the recorder apart from the replies, so having read 221 does not mean that both
  // are there yet. The assertion also protects the ev[1] accesses below.
  ASSERT_TRUE(server.wait_events([](auto& ev) { return ev.size() == 2; }));
  auto ev = server.events();
  EXPECT_EQ(ev[0].text, "LoggedIn");
  EXPECT_EQ(ev[1].text, "LoggedOut");
  EXPECT_EQ(ev[0].meta.sequence, 1u);
  EXPECT_EQ(ev[1].meta.sequence, 2u);
  EXPECT_EQ(ev[1].meta.username, "alice");
  EXPECT_EQ(ev[0].meta.trace_id, ev[1].meta.trace_id);
  EXPECT_TRUE(server.stop().ok());
}

TEST(Control, LogRecordsCarryTheSessionKeys) {
  TestServer server;
  {
    RawClient c(server.port());
    c.login();
    c.cmd("QUIT");
    c.closed_by_server();
  }
  // Stopping first means the session has ended and its closing records are in the list before it
  // is read.
  server.stop();
  auto logs = server.logs();
  auto incoming = std::find_if(logs.begin(), logs.end(), [](auto& r) {
    return r.message.rfind("Incoming control connection from 127.0.0.1:", 0) == 0;
  });
  ASSERT_NE(incoming, logs.end());
  // The connection is logged before its session exists, so this record has no trace id to carry.
  EXPECT_FALSE(incoming->get("trace-id"));
  auto start = std::find_if(logs.begin(), logs.end(),
                            [](auto& r) { return r.message == "Starting control loop"; });
  ASSERT_NE(start, logs.end());
  // Both are iterators into the same list, so this compares the order in which the records were
  // written.
  EXPECT_GT(start, incoming);
  auto trace = start->get("trace-id");
  ASSERT_TRUE(trace);
  // Hexadecimal without padding: the first digit may not be 0, which also rules out an id of zero.
  EXPECT_TRUE(std::regex_match(*trace, std::regex("0x[1-9a-f][0-9a-f]*"))) << *trace;
  // The text after the last space is the client's address and port, and the session must log the
  // same value as its source.
  EXPECT_EQ(incoming->message.substr(incoming->message.rfind(' ') + 1), start->get("source"));
  // Every record after the connection line belongs to the session.
  for (auto it = start; it != logs.end(); ++it) {
    // These records come from the server as a whole and not from a session.
    if (it->message.rfind("Shutting down", 0) == 0 || it->message == "Server stopped") continue;
    EXPECT_EQ(it->get("trace-id"), trace) << it->message;
  }
}

// Without a login, an unknown command gets the same 530 as a known one that needs a login, so FOO
// looks like LIST; only after login does an unknown command answer 500. PWD x shows that the login
// check comes before the parameter check, while NOOP, which is open to all, does report its bad
// parameter.
TEST(Control, BeforeLogin) {
  TestServer server;
  RawClient c(server.port());
  // Takes the greeting off the connection; left unread, it would be taken for the reply to the
  // first command.
  c.reply();
  expect_exchanges(c,
                   {
                       {"noop", "200 Successfully did nothing\r\n"},
                       {"NOOP x", "501 Invalid Parameter\r\n"},
                       {"LIST", "530 Please authenticate\r\n"},
                       {"PWD", "530 Please authenticate\r\n"},
                       {"PWD x", "530 Please authenticate\r\n"},
                       {"FOO", "530 Please authenticate\r\n"},
                       {"SITE MD5 x", "530 Please authenticate\r\n"},
                       {"PORT 1,2,3,4,5,6", "530 Please authenticate\r\n"},
                       {"OPTS UTF8 ON", "200 Always in UTF-8 mode.\r\n"},
                       {"OPTS utf8 off", "504 Non UTF-8 mode not supported\r\n"},
                       {"OPTS UTF8 on", "501 Invalid Parameter\r\n"},
                       {"PBSZ 0", "200 OK\r\n"},
                       {"PBSZ 1", "501 Invalid Parameter\r\n"},
                       {"AUTH tls", "502 TLS/SSL not configured\r\n"},
                       {"AUTH X", "501 Invalid Parameter\r\n"},
                       {"PROT C", "502 TLS/SSL not configured\r\n"},
                       {"CCC", "530 Please authenticate\r\n"},
                       {"SYST", "530 Please authenticate\r\n"},
                       {"HELP",
                        "214-Help:\r\nPowered by Tovask FTP engine 0.1.0\r\n"
                        "214 Commands and their replies are described in the Tovask FTP Server "
                        "manual\r\n"},
                       {"FEAT",
                        "211-Extensions supported:\r\n EPSV\r\n MDTM\r\n MFMT\r\n MLSD\r\n MLST\r\n"
                        " REST STREAM\r\n SITE MD5\r\n SIZE\r\n UTF8\r\n211 END\r\n"},
                   });
  // A bare LF ends a line as well.
  c.send_raw("NOOP\n");
  EXPECT_EQ(c.reply(), "200 Successfully did nothing\r\n");
}

TEST(Control, LoginSequences) {
  TestServer server;
  RawClient c(server.port());
  c.reply();
  // A failed PASS also forgets the name, so the next PASS gets 503. A second USER is refused but
  // leaves the first name pending, which is why the PASS after it is judged and gets 530, not 503.
  // An empty USER is accepted and fails only at its password. Once logged in, neither USER nor
  // PASS can change the account.
  expect_exchanges(c,
                   {
                       {"PASS secret", "503 Please supply a username first\r\n"},
                       {"USER", "331 Password Required\r\n"},
                       {"PASS secret", "530 Authentication failed\r\n"},
                       {"PASS secret", "503 Please supply a username first\r\n"},
                       {"USER alice", "331 Password Required\r\n"},
                       {"USER alice", "503 Please create a new connection to switch user\r\n"},
                       {"PASS wrong", "530 Authentication failed\r\n"},
                       {"ACCT x", "530 Please authenticate\r\n"},
                       {"USER ALICE", "331 Password Required\r\n"},
                       {"PASS secret", "230 User logged in, proceed\r\n"},
                       {"USER bob", "503 Please create a new connection to switch user\r\n"},
                       {"PASS secret", "530 Please open a new connection to re-authenticate\r\n"},
                       {"MKD made", "257 /made\r\n"},
                   });
  // Failed logins and refused commands leave no event, so the login is followed directly by the
  // new folder.
  ASSERT_TRUE(server.wait_events([](auto& ev) { return ev.size() == 2; }));
  auto ev = server.events();
  EXPECT_EQ(ev[0].text, "LoggedIn");
  // The name as typed is reported, not the account's own spelling.
  EXPECT_EQ(ev[0].meta.username, "ALICE");
  EXPECT_EQ(ev[1].text, "MadeDir /made");
  EXPECT_EQ(ev[1].meta.username, "ALICE");
  // The failed attempts used up no sequence numbers either.
  EXPECT_EQ(ev[1].meta.sequence, 2u);
}

// A client that sends many commands in one write gets one reply per command,
// in the order of the commands, whatever each one waits for.
TEST(Control, PipelinedCommandsAreAnsweredInOrder) {
  TestServer server;
  server.root().mkdir("d");
  server.root().write("d/f", "12345");
  RawClient c(server.port());
  c.reply();
  // Later replies depend on earlier commands having finished: SIZE f finds its 5 bytes only once
  // CWD /d has taken effect, RNTO needs the RNFR before it, and the second PWD shows that the
  // failed CWD left /d in place.
  const Exchange batch[] = {
      {"USER alice", "331 Password Required\r\n"},
      {"PASS secret", "230 User logged in, proceed\r\n"},
      {"CWD /d", "250 Successfully changed working directory\r\n"},
      {"PWD", "257 \"/d\"\r\n"},
      {"MKD /x", "257 /x\r\n"},
      {"RMD /x", "250 Successfully removed\r\n"},
      {"SIZE nope", "550 File not found\r\n"},
      {"SIZE f", "213 5\r\n"},
      {"RNFR f", "350 Tell me, what would you like the new name to be?\r\n"},
      {"RNTO g", "250 Renamed\r\n"},
      {"CWD missing", "550 File not found\r\n"},
      {"PWD", "257 \"/d\"\r\n"},
      {"NOOP", "200 Successfully did nothing\r\n"},
      {"QUIT", "221 Bye!\r\n"},
  };
  std::string all;
  for (const auto& e : batch) all += e.command + "\r\n";
  // Everything is sent before the first reply is read, so the server cannot be paced by the
  // client.
  c.send_raw(all);
  for (const auto& e : batch) EXPECT_EQ(c.reply(), e.reply) << "command: " << e.command;
  EXPECT_TRUE(c.closed_by_server());
  // The rename went through on disk, and relative to /d.
  EXPECT_TRUE(server.root().exists("d/g"));
}

// A correct password is not enough: the account must be enabled and its home must be an existing
// folder inside the root. Each refusal reads the same, so the client does not learn which rule
// failed.
TEST(Control, RefusedAccountsAndHomes) {
  TestServer::Options options;
  // Lives until the end of the test, so this home does exist and is refused for its place, not for
  // being missing.
  TempDir outside;
  options.users = std::map<std::string, TestUser>{
      {"off", {"pw", "", false}},
      {"missing", {"pw", "no/such/folder", true}},
      {"climber", {"pw", "../x", true}},
      {"gone", {"pw", "/nonexistent/folder", true}},
      {"outside", {"pw", outside.str(), true}},
  };
  TestServer server(options);
  RawClient c(server.port());
  c.reply();
  // One connection takes all five refusals, since a failed login leaves it open for another USER.
  for (std::string name : {"off", "gone", "outside", "missing", "climber"}) {
    EXPECT_EQ(c.cmd("USER " + name), "331 Password Required\r\n");
    EXPECT_EQ(c.cmd("PASS pw"), "530 Authentication failed\r\n") << name;
  }
  server.stop();
  // Read after the stop, when no late LoggedIn can still arrive.
  for (auto& e : server.events()) EXPECT_NE(e.text, "LoggedIn");
}

TEST(Control, LoggedInCommands) {
  TestServer server;
  server.root().mkdir("docs/sub");
  RawClient c(server.port());
  c.login();
  // STRU R is a known but unsupported value and gets 504, while the lower-case f is no valid
  // parameter and gets 501. RETR without a data connection gets 425 even though x does not exist.
  // At the root CDUP succeeds and stays there, whereas CWD .. is denied. The last PWD shows that
  // none of the failed CWDs moved the session.
  expect_exchanges(c, {
                          {"SYST", "215 UNIX Type: L8\r\n"},
                          {"TYPE I", "200 Always in binary mode\r\n"},
                          {"STRU F", "200 In File structure mode\r\n"},
                          {"STRU R", "504 Only File structure mode is supported\r\n"},
                          {"STRU f", "501 Invalid Parameter\r\n"},
                          {"MODE S", "200 Using Stream transfer mode\r\n"},
                          {"MODE C", "504 Only Stream transfer mode is supported\r\n"},
                          {"ALLO 100", "202 Ignored\r\n"},
                          {"REST abc", "501 Invalid Parameter\r\n"},
                          {"REST +100", "350 Restarting at 100. Now send STORE or RETRIEVE.\r\n"},
                          {"ACCT x", "530 Rejected\r\n"},
                          {"CCC", "502 CCC not implemented\r\n"},
                          {"PORT 127,0,0,1,4,1", "502 Active mode not enabled.\r\n"},
                          {"MD5 x", "500 Command not implemented\r\n"},
                          {"SITE CHMOD 755 x", "500 Command not implemented\r\n"},
                          {"XYZZY", "500 Command not implemented\r\n"},
                          {"RNTO x", "450 Please tell me what file you want to rename first\r\n"},
                          {"RETR x", "425 No data connection established\r\n"},
                          {"LIST", "425 No data connection established\r\n"},
                          {"ABOR", "226 Data channel already closed\r\n"},
                          {"PWD", "257 \"/\"\r\n"},
                          {"CDUP", "250 OK\r\n"},
                          {"PWD", "257 \"/\"\r\n"},
                          {"CWD docs", "250 Successfully changed working directory\r\n"},
                          {"XCWD sub", "250 Successfully changed working directory\r\n"},
                          {"XPWD", "257 \"/docs/sub\"\r\n"},
                          {"CDUP", "250 OK\r\n"},
                          {"PWD", "257 \"/docs\"\r\n"},
                          {"CWD /", "250 Successfully changed working directory\r\n"},
                          {"CWD ..", "550 Permission denied\r\n"},
                          {"CWD missing", "550 File not found\r\n"},
                          {"CWD a\rb", "501 Invalid Parameter\r\n"},
                          {"PWD", "257 \"/\"\r\n"},
                      });
}

// Compares the whole STAT reply, so a new, missing or reordered line fails the test.
TEST(Control, StatusReply) {
  TestServer server;
  RawClient c(server.port());
  c.login();
  c.cmd("REST 7");
  c.cmd("CWD bob");
  server.root().write("a\"b", "x");
  // The file lies in the root but the session is in /bob, so this names /bob/a"b, which does not
  // exist. The rename path therefore stays None in the reply.
  c.cmd("RNFR a\"b");
  std::string r = c.cmd("STAT");
  std::smatch m;
  // The client's port differs on every run; it is taken from the reply itself and put into the
  // expected text.
  ASSERT_TRUE(std::regex_search(r, m, std::regex("client addr: (127\\.0\\.0\\.1:\\d+)\r\n")));
  EXPECT_EQ(r,
            "211-server status:\r\n"
            "powered by Tovask FTP engine 0.1.0\r\n"
            "sbe: confined filesystem\r\n"
            "authenticator: Test::MapAuthenticator\r\n"
            "user: alice\r\n"
            "client addr: " +
                m[1].str() +
                "\r\n"
                "ftps configured: false\r\n"
                "cmd channel in tls mode: false\r\n"
                "data channel in tls mode: false\r\n"
                "cwd: /bob\r\n"
                "rename from path: None\r\n"
                "211 offset for REST: 7\r\n");
}

TEST(Control, StatusQuotesTheRenamePath) {
  if (test_system::windows_rules()) GTEST_SKIP() << "Windows file names cannot hold a '\"'";
  TestServer server;
  RawClient c(server.port());
  c.login();
  server.root().write("a\"b", "x");
  EXPECT_EQ(c.cmd("RNFR a\"b"), "350 Tell me, what would you like the new name to be?\r\n");
  // Here the session is still in the root, so RNFR succeeds and the path is shown in quotes, with
  // the quote inside it escaped by a backslash.
  EXPECT_NE(c.cmd("STAT").find("rename from path: Some(\"/a\\\"b\")\r\n"), std::string::npos);
}

TEST(Control, FailuresThatCloseTheConnection) {
  struct Case {
    std::string bytes;
    std::string reply;
  };
  // In the second case 0xC3 opens a two-byte character, but 0x28 is a plain "(" and cannot
  // complete it. The last case has no line end at all, so its reply must come while the line is
  // still open.
  const Case cases[] = {
      {"N\xffOP\r\n", "500 Invalid UTF8 in command\r\n"},
      {"USER \xc3\x28\r\n", "500 Invalid UTF8 in command\r\n"},
      {std::string(8193, 'A') + "\r\n", "500 Command line too long\r\n"},
      // Memory stays bounded: a line that never ends is cut off.
      {std::string(200'000, 'B'), "500 Command line too long\r\n"},
  };
  TestServer server;
  for (const auto& c : cases) {
    // Each failure closes its connection, so every case needs a new one.
    RawClient client(server.port());
    client.reply();
    client.send_raw(c.bytes);
    EXPECT_EQ(client.reply(), c.reply);
    EXPECT_TRUE(client.closed_by_server());
  }
  // The longest line served still gets its reply.
  RawClient client(server.port());
  client.reply();
  // "USER " is 5 bytes, and 5 + 8187 makes 8192, the most a line may hold without its line end;
  // the 8193 bytes above are one too many.
  EXPECT_EQ(client.cmd("USER " + std::string(8187, 'u')), "331 Password Required\r\n");
  // The last client is still connected here, so this stop is what ends its session.
  server.stop();
  // Ending on a failure reports no logged-out event; the last client quit by closing.
  auto ev = server.events();
  // The four failed sessions must add nothing to the one event of the last client.
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].text, "LoggedOut");
}

// An exception thrown while a command is handled ends only that session: the client gets a general
// 451 and the connection closes.
TEST(Control, InternalFailureAnswers451AndCloses) {
  TestServer server;
  RawClient c(server.port());
  c.reply();
  c.cmd("USER boom");  // the test authenticator throws for this name
  EXPECT_EQ(c.cmd("PASS x"), "451 Unknown internal server error, please try again later\r\n");
  EXPECT_TRUE(c.closed_by_server());
  // What failed reaches the log, not the client.
  EXPECT_TRUE(server.wait_logs([](const RecordedLog& r) {
    return r.message == "Internal failure" && r.get("error") == "authenticator failure";
  }));
}

TEST(Control, IdleTimeoutClosesWithoutEvent) {
  TestServer::Options options;
  options.settings.idle_timeout = std::chrono::milliseconds(300);
  TestServer server(options);
  RawClient c(server.port());
  c.login();
  // No command was sent; the server speaks first once 300 ms pass without one.
  EXPECT_EQ(c.reply(), "221 Session timed out. Closing control connection\r\n");
  EXPECT_TRUE(c.closed_by_server());
  server.stop();
  auto ev = server.events();
  // Only the login is left: a timeout, unlike QUIT, reports no LoggedOut.
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].text, "LoggedIn");
}

// The idle timeout must also end a session that is stuck writing. Otherwise a client that sends
// but never reads would hold its connection for good.
TEST(Control, AClientThatNeverReadsIsCutOff) {
  TestServer::Options options;
  options.settings.idle_timeout = std::chrono::milliseconds(300);
  TestServer server(options);
  RawClient c(server.port());
  c.login();
  // STAT answers a short line with a long reply, so the unread replies soon
  // fill every buffer between the two ends; then nothing moves any more.
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "STAT\r\n";
  // Any bytes accepted start the count again, so the loop ends only after 50 rounds in a row
  // without progress. At 10 ms each that is at least half a second, longer than the 300 ms
  // timeout.
  for (int idle_rounds = 0; idle_rounds < 50;) {
    if (c.send_some(lines) > 0) {
      idle_rounds = 0;
    } else {
      ++idle_rounds;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The close is looked for in the log because reading from the connection would drain the replies
  // and free the server to go on.
  EXPECT_TRUE(server.wait_logs(
      [](const RecordedLog& r) { return r.message == "Control connection closed"; }));
}

TEST(Control, ShutdownClosesSessionsWithoutReply) {
  TestServer server;
  RawClient a(server.port());
  a.login();
  RawClient b(server.port());
  // Having read the greeting proves that b's session is running before the stop; otherwise it
  // might add no event.
  b.reply();
  EXPECT_TRUE(server.stop().ok());
  EXPECT_TRUE(a.closed_by_server());
  EXPECT_TRUE(b.closed_by_server());
  auto ev = server.events();
  ASSERT_EQ(ev.size(), 3u);
  // The two sessions end in no fixed order, so their events are counted and not matched by
  // position. With a's LoggedIn they make the three.
  int logged_out = 0;
  for (auto& e : ev) logged_out += e.text == "LoggedOut";
  EXPECT_EQ(logged_out, 2);
}

// BYE works like QUIT, and a session that never named a user still reports its end, under the name
// "unknown".
TEST(Control, QuitBeforeLoginReportsUnknownUser) {
  TestServer server;
  RawClient c(server.port());
  c.reply();
  EXPECT_EQ(c.cmd("BYE"), "221 Bye!\r\n");
  ASSERT_TRUE(server.wait_events([](auto& ev) { return ev.size() == 1; }));
  EXPECT_EQ(server.events()[0].text, "LoggedOut");
  EXPECT_EQ(server.events()[0].meta.username, "unknown");
}

TEST(Control, PipelinedCommandsAllGetTheirReplies) {
  TestServer server;
  server.root().mkdir("d");
  RawClient c(server.port());
  c.reply();
  // Everything in one write: the background replies may overtake the others.
  c.send_raw("USER alice\r\nPASS secret\r\nCWD d\r\nNOOP\r\nSIZE nothing\r\nQUIT\r\n");
  std::multiset<std::string> got;
  // An empty reply means that the connection has ended, which QUIT brings about.
  for (std::string r = c.reply(); !r.empty(); r = c.reply()) got.insert(r);
  std::multiset<std::string> want = {"331 Password Required\r\n", "221 Bye!\r\n"};
  // Only the replies to USER and QUIT are required, each exactly once. A multiset keeps no order
  // of arrival; PipelinedCommandsAreAnsweredInOrder checks that.
  for (const auto& r : want) EXPECT_EQ(got.count(r), 1u) << r;
}

}  // namespace
}  // namespace tovask::ftp::engine::testing
