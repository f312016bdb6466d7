// Passive data connections driven from the control connection: transfers,
// listings, restart offsets, ABOR and the completion replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "engine_support.hpp"
#include "support/test_socket.hpp"
#include "support/test_system.hpp"

namespace tovask::ftp::engine::testing {
namespace {

// How a client that connects to a passive port after its session gave the
// port up fares: "refused", or how the connection ended.
std::string late_connection(std::uint16_t port) {
  int fd = RawClient::connect_to(port);
  if (fd < 0) return "refused";
  std::string seen = RawClient::read_to_end(fd);
  // Wine hands a reset (SO_LINGER 0) to the peer as an orderly end at times.
  if (seen == "eof" && test_system::running_under_wine()) return "reset";
  return seen;
}

TEST(DataSession, PassiveRepliesNameTheControlAddressAndARangePort) {
  TestServer server(TestServer::with_ports(1));
  RawClient c(server.port());
  c.login();
  std::smatch m;
  std::string pasv = c.cmd("PASV");
  ASSERT_TRUE(std::regex_match(
      pasv, m, std::regex("227 Entering Passive Mode \\(127,0,0,1,(\\d+),(\\d+)\\)\r\n")));
  int port = std::stoi(m[1]) * 256 + std::stoi(m[2]);
  EXPECT_GE(port, 11010);
  EXPECT_LE(port, 11019);
  std::string epsv = c.cmd("EPSV ALL");
  ASSERT_TRUE(std::regex_match(
      epsv, m, std::regex("229 Entering Extended Passive Mode \\(\\|\\|\\|(\\d+)\\|\\)\r\n")));
  EXPECT_GE(std::stoi(m[1]), 11010);
  EXPECT_LE(std::stoi(m[1]), 11019);
}

TEST(DataSession, DownloadsWithRestartOffsets) {
  TestServer server(TestServer::with_ports(2));
  server.root().write("ten.bin", "0123456789");
  RawClient c(server.port());
  c.login();

  int fd = c.pasv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.cmd("REST 5"), "350 Restarting at 5. Now send STORE or RETRIEVE.\r\n");
  EXPECT_EQ(c.cmd("RETR ten.bin"), "150 Sending data\r\n");
  EXPECT_EQ(RawClient::read_all(fd), "56789");
  EXPECT_EQ(c.reply(), "226 Successfully sent\r\n");
  // The offset was used up by the completed download.
  EXPECT_EQ(c.cmd("RETR ten.bin"), "425 No data connection established\r\n");
  fd = c.epsv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.cmd("RETR ten.bin"), "150 Sending data\r\n");
  EXPECT_EQ(RawClient::read_all(fd), "0123456789");
  EXPECT_EQ(c.reply(), "226 Successfully sent\r\n");
  // An offset past the end sends nothing and still succeeds.
  fd = c.pasv();
  c.cmd("REST 99");
  EXPECT_EQ(c.cmd("RETR ten.bin"), "150 Sending data\r\n");
  EXPECT_EQ(RawClient::read_all(fd), "");
  EXPECT_EQ(c.reply(), "226 Successfully sent\r\n");

  ASSERT_TRUE(server.wait_events([](auto& ev) { return ev.size() == 4; }));
  auto ev = server.events();
  EXPECT_EQ(ev[1].text, "Sent /ten.bin 5");
  EXPECT_EQ(ev[2].text, "Sent /ten.bin 10");
  EXPECT_EQ(ev[3].text, "Sent /ten.bin 0");
}

// REST counts for the next transfer command only, whatever became of it: a
// stale offset would shift a later upload.
TEST(DataSession, RestIsUsedByTheNextTransferCommandOnly) {
  TestServer server(TestServer::with_ports(80));
  server.root().write("ten.bin", "0123456789");
  RawClient c(server.port());
  c.login();
  struct Case {
    const char* what;
    std::function<void()> between;  // REST 7, this, then STOR
  };
  auto failed_retr = [&] {
    int fd = c.pasv();
    EXPECT_EQ(c.cmd("RETR missing"), "150 Sending data\r\n");
    EXPECT_EQ(c.reply(), "550 File not found\r\n");
    RawClient::read_all(fd);
  };
  auto listing = [&] {
    int fd = c.pasv();
    EXPECT_EQ(c.cmd("LIST"), "150 Sending directory list\r\n");
    RawClient::read_all(fd);
    EXPECT_EQ(c.reply(), "226 Listed the directory\r\n");
  };
  auto aborted = [&] {
    c.pasv_port();
    c.send("RETR ten.bin");
    c.send("ABOR");
    EXPECT_EQ(c.reply(), "150 Sending data\r\n");
    EXPECT_EQ(c.reply(), "425 No data connection established\r\n");
    EXPECT_EQ(c.reply(), "226 Closed data channel\r\n");
  };
  auto retr = [&] {
    int fd = c.pasv();
    EXPECT_EQ(c.cmd("RETR ten.bin"), "150 Sending data\r\n");
    EXPECT_EQ(RawClient::read_all(fd), "789");
    EXPECT_EQ(c.reply(), "226 Successfully sent\r\n");
  };
  const Case cases[] = {{"a failed RETR", failed_retr},
                        {"a listing", listing},
                        {"an aborted RETR", aborted},
                        {"a RETR", retr}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(c.cmd("REST 7"), "350 Restarting at 7. Now send STORE or RETRIEVE.\r\n");
    k.between();
    EXPECT_NE(c.cmd("STAT").find("offset for REST: 0\r\n"), std::string::npos);
    int fd = c.pasv();
    EXPECT_EQ(c.cmd("STOR up.txt"), "150 Ready to receive data\r\n");
    RawClient::write_all(fd, "abc");
    EXPECT_EQ(c.reply(), "226 File successfully written\r\n");
    EXPECT_EQ(server.root().read("up.txt"), "abc");
  }
}

TEST(DataSession, UploadsStoreAppendAndUnique) {
  TestServer server(TestServer::with_ports(3));
  server.root().write("ten.bin", "0123456789");
  RawClient c(server.port());
  c.login();

  struct Case {
    std::string rest;  // REST before the command, if any
    std::string command;
    std::string data;
    std::string file;
    std::string contents;
  };
  const Case cases[] = {
      {"", "STOR new.txt", "hello", "new.txt", "hello"},
      {"", "STOR new.txt", "hi", "new.txt", "hi"},
      {"REST 5", "STOR ten.bin", "abc", "ten.bin", "01234abc"},
      {"", "APPE fresh.txt", "one", "fresh.txt", "one"},
      {"REST 1", "APPE fresh.txt", "two", "fresh.txt", "onetwo"},
  };
  for (const auto& k : cases) {
    int fd = c.pasv();
    ASSERT_GE(fd, 0);
    if (!k.rest.empty()) c.cmd(k.rest);
    EXPECT_EQ(c.cmd(k.command), "150 Ready to receive data\r\n") << k.command;
    RawClient::write_all(fd, k.data);
    EXPECT_EQ(c.reply(), "226 File successfully written\r\n") << k.command;
    EXPECT_EQ(server.root().read(k.file), k.contents) << k.command;
  }
  // The REST before the last APPE played no part and was cleared by it.
  EXPECT_NE(c.cmd("STAT").find("offset for REST: 0\r\n"), std::string::npos);

  int fd = c.pasv();
  std::string r = c.cmd("STOU");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      r, m,
      std::regex("150 /([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})\r\n")))
      << r;
  RawClient::write_all(fd, "unique");
  EXPECT_EQ(c.reply(), "226 File successfully written\r\n");
  EXPECT_EQ(server.root().read(m[1]), "unique");

  ASSERT_TRUE(server.wait_events([](auto& ev) { return ev.size() == 7; }));
  EXPECT_EQ(server.events()[1].text, "Received /new.txt 5");
  EXPECT_EQ(server.events()[3].text, "Received /ten.bin 3");
}

TEST(DataSession, Listings) {
  TestServer server(TestServer::with_ports(4));
  server.root().mkdir("empty");
  server.root().mkdir("d/sub");
  server.root().write("d/f.txt", "abc");
  RawClient c(server.port());
  c.login();
  c.cmd("CWD d");

  struct Case {
    std::string command;
    std::string first_reply;
    std::string last_reply;
    std::regex data;
  };
  const Case cases[] = {
      {"LIST /empty", "150 Sending directory list\r\n", "226 Listed the directory\r\n",
       std::regex("")},
      {"LIST -la", "150 Sending directory list\r\n", "226 Listed the directory\r\n",
       std::regex("(([d-])rwxr-xr-x {12}1 {12}0 {12}0 +\\d+ .{12} (f\\.txt|sub)\r\n){2}")},
      {"NLST", "150 Sending directory list\r\n", "226 Listed the directory\r\n",
       std::regex("((f\\.txt|sub)\r\n){2}")},
      {"MLSD /d", "150 Sending directory list\r\n", "226 Listed the directory\r\n",
       std::regex("((type=dir;size=\\d+;modify=\\d{14}; sub|type=file;size=3;modify=\\d{14}; "
                  "f\\.txt)\r\n){2}")},
      {"LIST missing", "150 Sending directory list\r\n", "550 Directory not found\r\n",
       std::regex("")},
      {"NLST f.txt", "150 Sending directory list\r\n", "550 Directory not found\r\n",
       std::regex("")},
      {"MLSD missing", "150 Sending directory list\r\n", "550 File not found\r\n", std::regex("")},
  };
  for (const auto& k : cases) {
    int fd = c.pasv();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(c.cmd(k.command), k.first_reply) << k.command;
    std::string data = RawClient::read_all(fd);
    EXPECT_TRUE(std::regex_match(data, k.data)) << k.command << ": " << data;
    EXPECT_EQ(c.reply(), k.last_reply) << k.command;
  }
}

TEST(DataSession, TransferFailures) {
  TestServer::Options options = TestServer::with_ports(13);
  options.settings.transfer_command_timeout = std::chrono::milliseconds(100);
  TestServer server(options);
  server.root().mkdir("folder");
  server.root().write("big.bin", std::string(32 << 20, 'b'));
  RawClient c(server.port());
  c.login();

  struct Case {
    std::string command;
    std::string first_reply;
    std::string last_reply;
    // How the data connection ends: a download or listing that failed before
    // its first byte in order, an upload with a reset.
    std::string end;
  };
  // A folder opened as a file: POSIX fails the read or write, Windows the
  // open itself, with "access denied".
  const std::string folder_refused =
      test_system::windows_rules() ? "550 Permission denied\r\n" : "451 Local error\r\n";
  const Case cases[] = {
      {"RETR folder", "150 Sending data\r\n", folder_refused, "eof"},
      {"RETR missing", "150 Sending data\r\n", "550 File not found\r\n", "eof"},
      {"LIST missing", "150 Sending directory list\r\n", "550 Directory not found\r\n", "eof"},
      {"MLSD big.bin", "150 Sending directory list\r\n", "550 File not found\r\n", "eof"},
      {"STOR folder", "150 Ready to receive data\r\n", folder_refused, "reset"},
      {"STOR nodir/x", "150 Ready to receive data\r\n", "550 File not found\r\n", "reset"},
  };
  for (const auto& k : cases) {
    int fd = c.pasv();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(c.cmd(k.command), k.first_reply) << k.command;
    EXPECT_EQ(c.reply(), k.last_reply) << k.command;
    std::string got;
    const std::string end = RawClient::read_to_end(fd, &got);
    EXPECT_EQ(got, "") << k.command;
    // Wine may show a reset as an orderly end; an orderly end is never a reset.
    if (k.end == "eof" || !test_system::running_under_wine()) {
      EXPECT_EQ(end, k.end) << k.command;
    }
  }

  // The client drops the data connection in the middle of a download. (Under
  // Wine a pending TransmitFile may never learn of the peer's reset, where
  // Windows fails the send: there this part is left out.)
  if (!test_system::running_under_wine()) {
    int fd = c.pasv();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(c.cmd("RETR big.bin"), "150 Sending data\r\n");
    char some[1024];
    ASSERT_GT(test_socket::receive(fd, some, sizeof some), 0);
    test_socket::close(fd);
    EXPECT_EQ(c.reply(), "426 Connection closed\r\n");
  }

  // A connected data connection without a command is closed after a while;
  // a command after that still gets a final reply.
  int fd = c.pasv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(RawClient::read_all(fd), "");
  EXPECT_EQ(c.cmd("RETR big.bin"), "150 Sending data\r\n");
  EXPECT_EQ(c.reply(), "425 No data connection established\r\n");
  EXPECT_EQ(c.cmd("NOOP"), "200 Successfully did nothing\r\n");
}

TEST(DataSession, CommandSlotAndAbort) {
  TestServer server(TestServer::with_ports(5));
  server.root().write("f", "data");
  RawClient c(server.port());
  c.login();

  // The command may come before the client connects.
  std::uint16_t port = c.pasv_port();
  ASSERT_NE(port, 0);
  EXPECT_EQ(c.cmd("RETR f"), "150 Sending data\r\n");
  int fd = RawClient::connect_to(port);
  EXPECT_EQ(RawClient::read_all(fd), "data");
  EXPECT_EQ(c.reply(), "226 Successfully sent\r\n");

  // Two PASV in a row: the second one serves.
  std::string first = c.cmd("PASV");
  fd = c.pasv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.cmd("RETR f"), "150 Sending data\r\n");
  EXPECT_EQ(RawClient::read_all(fd), "data");
  EXPECT_EQ(c.reply(), "226 Successfully sent\r\n");

  // ABOR before any transfer closes the prepared connection.
  fd = c.pasv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.cmd("ABOR"), "226 Closed data channel\r\n");
  EXPECT_EQ(c.cmd("ABOR"), "226 Data channel already closed\r\n");
  EXPECT_EQ(RawClient::read_all(fd), "");
  // A transfer command still waiting for its connection is answered before ABOR.
  port = c.pasv_port();
  ASSERT_NE(port, 0);
  c.send("LIST");
  c.send("ABOR");
  EXPECT_EQ(c.reply(), "150 Sending directory list\r\n");
  EXPECT_EQ(c.reply(), "425 No data connection established\r\n");
  EXPECT_EQ(c.reply(), "226 Closed data channel\r\n");
  EXPECT_EQ(late_connection(port), "reset");
  EXPECT_EQ(c.cmd("NOOP"), "200 Successfully did nothing\r\n");
}

// Waits until the session's running transfer has moved at least `bytes`.
bool transfer_moved(const TestServer& server, std::uint64_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const SessionView& s : server.live().snapshot()) {
      for (const TransferView& t : s.transfers) {
        if (t.bytes >= bytes) return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Two APPEs to one file at once keep every byte of both.
TEST(DataSession, ConcurrentAppendsKeepEveryByte) {
  if (test_system::running_under_wine()) {
    GTEST_SKIP() << "Wine appends through a handle opened for appending as a size lookup and a "
                    "write there, which two at once can overlap; Windows appends atomically";
  }
  TestServer server(TestServer::with_ports(83));
  server.root().write("log.bin", "HEAD");
  const std::size_t size = 3 << 20;
  RawClient a(server.port()), b(server.port());
  a.login();
  b.login();
  const int fa = a.pasv(), fb = b.pasv();
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  EXPECT_EQ(a.cmd("APPE log.bin"), "150 Ready to receive data\r\n");
  EXPECT_EQ(b.cmd("APPE log.bin"), "150 Ready to receive data\r\n");
  std::thread sender([&] { RawClient::write_all(fa, std::string(size, 'a')); });
  RawClient::write_all(fb, std::string(size, 'b'));
  sender.join();
  EXPECT_EQ(a.reply(), "226 File successfully written\r\n");
  EXPECT_EQ(b.reply(), "226 File successfully written\r\n");
  const std::string stored = server.root().read("log.bin");
  ASSERT_EQ(stored.size(), 4 + 2 * size);
  EXPECT_EQ(stored.substr(0, 4), "HEAD");
  EXPECT_EQ(std::count(stored.begin(), stored.end(), 'a'), static_cast<long>(size));
  EXPECT_EQ(std::count(stored.begin(), stored.end(), 'b'), static_cast<long>(size));
}

// ABOR ends the running transfer: its data connection is reset, its 426
// comes first, then ABOR's 226; no more bytes move.
TEST(DataSession, AborStopsARunningTransfer) {
  TestServer server(TestServer::with_ports(81));
  const std::size_t size = 64 << 20;
  server.root().write("big.bin", std::string(size, 'b'));
  RawClient c(server.port());
  c.login();

  // A download whose client reads nothing.
  int fd = c.pasv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.cmd("RETR big.bin"), "150 Sending data\r\n");
  ASSERT_TRUE(transfer_moved(server, 1));
  EXPECT_EQ(c.cmd("ABOR"), "426 Connection closed\r\n");
  EXPECT_EQ(c.reply(), "226 Closed data channel\r\n");
  std::string got;
  const std::string end = RawClient::read_to_end(fd, &got);
  EXPECT_TRUE(end == "reset" || (end == "eof" && test_system::running_under_wine())) << end;
  EXPECT_LT(got.size(), size);

  // An upload whose client sends a little and then waits.
  fd = c.pasv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.cmd("STOR up.bin"), "150 Ready to receive data\r\n");
  const std::string piece(64 << 10, 'u');
  ASSERT_EQ(test_socket::send(fd, piece.data(), piece.size()), static_cast<long>(piece.size()));
  ASSERT_TRUE(transfer_moved(server, piece.size()));
  EXPECT_EQ(c.cmd("ABOR"), "426 Connection closed\r\n");
  EXPECT_EQ(c.reply(), "226 Closed data channel\r\n");
  long sent = 0;
  for (int i = 0; i < 1000 && sent >= 0; ++i)
    sent = test_socket::send(fd, piece.data(), piece.size());
  EXPECT_LT(sent, 0) << "the upload's connection still takes bytes";
  test_socket::close(fd);
  EXPECT_EQ(c.cmd("NOOP"), "200 Successfully did nothing\r\n");
}

// A transfer in which no byte moves for the data deadline ends with 426 and
// the session goes on; one that moves slowly is no stalled one.
TEST(DataSession, AStalledTransferEndsAtTheDataDeadline) {
  TestServer::Options options = TestServer::with_ports(84);
  options.settings.data_stall_timeout = std::chrono::milliseconds(1000);
  TestServer server(options);
  server.root().write("big.bin", std::string(64 << 20, 'b'));
  server.root().write("mid.bin", std::string(16 << 20, 'm'));
  RawClient c(server.port());
  c.login();

  // An upload that sent 10 bytes, then nothing.
  int fd = c.pasv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.cmd("STOR up.bin"), "150 Ready to receive data\r\n");
  ASSERT_EQ(test_socket::send(fd, "0123456789", 10), 10);
  EXPECT_EQ(c.reply(), "426 Connection closed\r\n");
  test_socket::close(fd);
  EXPECT_EQ(c.cmd("NOOP"), "200 Successfully did nothing\r\n");

  // A download whose client reads nothing.
  fd = c.pasv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.cmd("RETR big.bin"), "150 Sending data\r\n");
  EXPECT_EQ(c.reply(), "426 Connection closed\r\n");
  std::string got;
  const std::string end = RawClient::read_to_end(fd, &got);
  EXPECT_TRUE(end == "reset" || (end == "eof" && test_system::running_under_wine())) << end;
  EXPECT_LT(got.size(), std::size_t{64} << 20);

  // A download read slowly, 512 KiB every 100 ms: for longer than the
  // deadline and than the socket buffers between can hide.
  fd = c.pasv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.cmd("RETR mid.bin"), "150 Sending data\r\n");
  std::size_t read = 0;
  std::vector<char> buf(512 << 10);
  for (long n = 1; n > 0; read += static_cast<std::size_t>(n)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    n = test_socket::receive(fd, buf.data(), buf.size(), true);
    if (n < 0) break;
  }
  test_socket::close(fd);
  EXPECT_EQ(read, std::size_t{16} << 20);
  EXPECT_EQ(c.reply(), "226 Successfully sent\r\n");
}

// QUIT lets a running transfer end, and its final reply comes before 221; a
// transfer that still waits for its connection ends at once.
TEST(DataSession, QuitLetsARunningTransferEndFirst) {
  TestServer server(TestServer::with_ports(85));
  server.root().write("f", "data");
  RawClient c(server.port());
  c.login();
  int fd = c.pasv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.cmd("STOR up.bin"), "150 Ready to receive data\r\n");
  ASSERT_EQ(test_socket::send(fd, "first,", 6), 6);
  ASSERT_TRUE(transfer_moved(server, 6));
  c.send("QUIT");
  const auto quitting = [&] {
    for (int i = 0; i < 1000; ++i) {
      for (const SessionView& s : server.live().snapshot()) {
        if (s.verb == "QUIT") return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  ASSERT_TRUE(quitting());
  RawClient::write_all(fd, "then the rest");
  EXPECT_EQ(c.reply(), "226 File successfully written\r\n");
  EXPECT_EQ(c.reply(), "221 Bye!\r\n");
  EXPECT_TRUE(c.closed_by_server());
  EXPECT_EQ(server.root().read("up.bin"), "first,then the rest");

  RawClient d(server.port());
  d.login();
  ASSERT_NE(d.pasv_port(), 0);
  EXPECT_EQ(d.cmd("RETR f"), "150 Sending data\r\n");
  EXPECT_EQ(d.cmd("QUIT"), "425 No data connection established\r\n");
  EXPECT_EQ(d.reply(), "221 Bye!\r\n");
}

// A data connection that the client resets while its transfer runs gets
// exactly one final reply, a listing's as well as a file's.
TEST(DataSession, ADataConnectionResetMidwayGetsOneFinalReply) {
  if (test_system::running_under_wine()) {
    GTEST_SKIP() << "under Wine a connection closed with SO_LINGER 0 reaches the peer as an "
                    "orderly end, not the reset Windows sends";
  }
  TestServer server(TestServer::with_ports(82));
  server.root().write("big.bin", std::string(16 << 20, 'b'));
  // Listings larger than what the sockets between take while the client reads nothing.
  server.root().mkdir("many");
  const std::string stem(200, 'n');
  for (int i = 0; i < 25000; ++i) server.root().write("many/" + stem + std::to_string(i), "");
  RawClient c(server.port());
  c.login();
  const char* commands[] = {"LIST many", "NLST many", "MLSD many", "RETR big.bin", "STOR up.bin"};
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    int fd = c.pasv();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(c.cmd(command).substr(0, 4), "150 ");
    ASSERT_TRUE(transfer_moved(server, 0));
    test_socket::reset(fd);
    EXPECT_EQ(c.reply(), "426 Connection closed\r\n");
    EXPECT_EQ(c.cmd("NOOP"), "200 Successfully did nothing\r\n");
  }
}

// Every 150 gets a final reply, also when the prepared data connection is
// already gone or goes before the client connects.
TEST(DataSession, DeadDataConnectionsEndWith425) {
  TestServer::Options options = TestServer::with_ports(6);
  options.settings.passive_accept_timeout = std::chrono::milliseconds(300);
  TestServer server(options);
  server.root().write("f", "data");
  RawClient c(server.port());
  c.login();

  std::size_t expiries = 0;
  auto expired = [&](std::uint16_t port) {
    // Waits for this port's expiry, not an earlier one.
    ASSERT_TRUE(server.wait_logs(
        [](const RecordedLog& r) {
          return r.message == "Passive port closed: no data connection in time";
        },
        ++expiries));
    EXPECT_EQ(late_connection(port), "reset");
  };
  auto aborted = [&](std::uint16_t) { EXPECT_EQ(c.cmd("ABOR"), "226 Closed data channel\r\n"); };
  struct Case {
    const char* what;
    std::function<void(std::uint16_t)> kill;
    bool command_first;  // the transfer command comes before the connection dies
  };
  const Case cases[] = {
      {"expired", expired, false},
      {"closed by ABOR", aborted, false},
      {"expired while the command waits", expired, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::uint16_t port = c.pasv_port();
    ASSERT_NE(port, 0);
    if (k.command_first) {
      EXPECT_EQ(c.cmd("RETR f"), "150 Sending data\r\n");
      k.kill(port);
    } else {
      k.kill(port);
      EXPECT_EQ(c.cmd("RETR f"), "150 Sending data\r\n");
    }
    EXPECT_EQ(c.reply(), "425 No data connection established\r\n");
    EXPECT_EQ(c.cmd("NOOP"), "200 Successfully did nothing\r\n");
  }
}

TEST(DataSession, IdleTimeoutWaitsForARunningTransfer) {
  TestServer::Options options = TestServer::with_ports(7);
  options.settings.idle_timeout = std::chrono::milliseconds(200);
  TestServer server(options);
  RawClient c(server.port());
  c.login();
  int fd = c.pasv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.cmd("STOR slow.txt"), "150 Ready to receive data\r\n");
  // The upload stays open for several idle periods.
  for (int i = 0; i < 5; ++i) {
    std::string part = "part" + std::to_string(i);
    test_socket::send(fd, part.data(), part.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  RawClient::write_all(fd, "");
  EXPECT_EQ(c.reply(), "226 File successfully written\r\n");
  EXPECT_EQ(server.root().read("slow.txt"), "part0part1part2part3part4");
  EXPECT_EQ(c.reply(), "221 Session timed out. Closing control connection\r\n");
}

TEST(DataSession, ShutdownEndsRunningTransfers) {
  TestServer server(TestServer::with_ports(9));
  RawClient c(server.port());
  c.login();
  int fd = c.pasv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.cmd("STOR never-ends.bin"), "150 Ready to receive data\r\n");
  test_socket::send(fd, "some", 4);
  EXPECT_TRUE(server.stop().ok());
  EXPECT_TRUE(c.closed_by_server());
  EXPECT_EQ(RawClient::read_all(fd), "");
}

// A stop that comes while an upload's file is being opened (a slow disk)
// reaches the copy before its first byte: nothing the client sent is written.
TEST(DataSession, AStopWhileAnUploadOpensItsFileWritesNothing) {
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
  };
  for (const bool cut_off : {true, false}) {
    SCOPED_TRACE(cut_off ? "cut off" : "server stop");
    auto gate = std::make_shared<Gate>();
    TestServer::Options options = TestServer::with_ports(86);
    options.storage_probe = [gate](std::string_view call, std::string_view) {
      if (call != "open_append") return;
      std::unique_lock lock(gate->mu);
      gate->entered = true;
      gate->cv.notify_all();
      gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->released; });
    };
    TestServer server(options);
    server.root().write("log.txt", "HEAD");
    RawClient c(server.port());
    c.login();
    int fd = c.pasv();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(c.cmd("APPE log.txt"), "150 Ready to receive data\r\n");
    const std::string sent(64 << 10, 'x');
    ASSERT_EQ(test_socket::send(fd, sent.data(), sent.size()), static_cast<long>(sent.size()));
    {
      std::unique_lock lock(gate->mu);
      ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->entered; }));
    }
    std::thread stopper;
    if (cut_off) {
      ASSERT_EQ(server.live().snapshot().size(), 1u);
      EXPECT_TRUE(server.live().cut_off(server.live().snapshot()[0].id));
      EXPECT_EQ(c.reply(), "421 Closed by the administrator\r\n");
    } else {
      stopper = std::thread([&] { server.stop(); });
    }
    // The stop has closed the control connection, and reached the copy
    // on the same turn; a little more for the copy's lane to see its flag.
    EXPECT_TRUE(c.closed_by_server());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
      std::lock_guard lock(gate->mu);
      gate->released = true;
      gate->cv.notify_all();
    }
    if (stopper.joinable()) stopper.join();
    test_socket::close(fd);
    EXPECT_EQ(server.root().read("log.txt"), "HEAD");
  }
}

TEST(DataSession, ShutdownReportsSessionsThatOutliveTheGracePeriod) {
  TestServer::Options options;
  options.settings.shutdown_grace = std::chrono::milliseconds(50);
  options.logout_delay = std::chrono::milliseconds(1500);
  TestServer server(options);
  RawClient c(server.port());
  c.login();
  Status st = server.stop();
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().text().find("grace"), std::string::npos) << st.error().text();
}

TEST(DataSession, RepeatedPassiveRequestsHoldFewPorts) {
  TestServer::Options options;
  options.passive_first = 11600;
  options.passive_last = 11639;
  // No port leaves the quarantine while the test runs.
  options.settings.passive_quarantine = std::chrono::seconds(60);
  TestServer server(options);
  const std::size_t big = 16 << 20;
  server.root().write("big", std::string(big, 'b'));
  RawClient c(server.port());
  c.login();
  // A newer PASV gives up the older listener at once.
  std::uint16_t older = c.pasv_port();
  ASSERT_NE(older, 0);
  ASSERT_NE(c.pasv_port(), 0);
  EXPECT_EQ(late_connection(older), "reset");
  // A port whose transfer runs holds nothing back.
  int running = c.epsv();
  ASSERT_GE(running, 0);
  EXPECT_EQ(c.cmd("RETR big"), "150 Sending data\r\n");
  char some[4096];
  ASSERT_EQ(test_socket::receive(running, some, sizeof some, /*whole=*/true), 4096);
  // Forty ports, forty requests: past the client's seven (two of them given
  // up above) they are refused. No held port is let go for them, and the
  // transfer is not cut.
  int served = 0;
  for (int i = 0; i < 40; ++i) {
    std::string r = c.cmd(i % 2 ? "PASV" : "EPSV");
    if (r.starts_with("22")) {
      ++served;
    } else {
      EXPECT_EQ(r, "425 No data connection established\r\n") << i;
    }
  }
  EXPECT_EQ(served, 5);
  EXPECT_EQ(late_connection(older), "reset");
  EXPECT_EQ(RawClient::read_all(running).size() + sizeof some, big);
  EXPECT_EQ(c.reply(), "226 Successfully sent\r\n");
}

TEST(DataSession, ManyClientsAtOnce) {
  // Fifty ports for 24 clients, so that the random draw always finds one;
  // six clients on each loopback address, within one client's share of ports.
  TestServer::Options options;
  options.passive_first = 11500;
  options.passive_last = 11549;
  TestServer server(options);
  server.root().write("f", std::string(100'000, 'x'));
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 24; ++i) {
    threads.emplace_back([&, i] {
      RawClient c(server.port(), 0x7f000001 + i / 6);
      c.login();
      bool ok = c.cmd("SIZE f") == "213 100000\r\n";
      int fd = c.epsv();
      ok = ok && fd >= 0;
      ok = ok && c.cmd("RETR f") == "150 Sending data\r\n";
      ok = ok && RawClient::read_all(fd).size() == 100'000;
      ok = ok && c.reply() == "226 Successfully sent\r\n";
      ok = ok && c.cmd("QUIT") == "221 Bye!\r\n";
      if (ok) ++good;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 24);
}

}  // namespace
}  // namespace tovask::ftp::engine::testing
