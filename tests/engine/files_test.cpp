// File and folder commands, and the confinement of every path to the user's folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <vector>

#include "engine/storage.hpp"
#include "engine_support.hpp"
#include "support/test_system.hpp"

namespace tovask::ftp::engine::testing {
namespace {

namespace fs = std::filesystem;

// The reply is the exact text, line ends included, as cmd() returns it.
struct Exchange {
  std::string command;
  std::string reply;
};

// Runs the rows in order on one connection, so a row can build on the state the earlier ones left.
// A mismatch is reported with its command and the remaining rows still run.
void expect_exchanges(RawClient& c, std::initializer_list<Exchange> table) {
  for (const auto& e : table) EXPECT_EQ(c.cmd(e.command), e.reply) << "command: " << e.command;
}

void set_mtime(const fs::path& p, long seconds) {
  const std::chrono::sys_seconds when{std::chrono::seconds(seconds)};
  // The file clock may count from another epoch than the system clock, so the Unix time is
  // converted and not just copied.
  fs::last_write_time(p, std::chrono::file_clock::from_sys(when));
}

TEST(Files, CommandsAndTheirEvents) {
  TestServer server;
  const auto& root = server.root();
  root.mkdir("docs/full");
  root.write("docs/full/x", "x");
  root.write("ten.bin", "0123456789");
  // Set after the write, which would itself change the time. The fixed value is what MDTM and MLST
  // must show as 20231114221320.
  set_mtime(root.path() / "ten.bin", 1700000000);  // 2023-11-14 22:13:20 UTC
  RawClient c(server.port());
  c.login();
  const std::string j = test_system::joint();  // "/docs" + j + "inner"
  // The rows depend on each other. The second MKD new fails because the first one worked, XMKD and
  // RMD inner act inside docs until CWD / leaves it, and RMD full is refused because the folder
  // holds x. The second RNTO fails because the first one used up the RNFR.
  expect_exchanges(
      c, {
             {"MKD new", "257 /new\r\n"},
             {"MKD new", "550 File not found\r\n"},
             {"CWD docs", "250 Successfully changed working directory\r\n"},
             {"XMKD inner", "257 /docs" + j + "inner\r\n"},
             {"RMD inner", "250 Successfully removed\r\n"},
             {"RMD full", "451 Local error\r\n"},
             {"RMD missing", "550 File not found\r\n"},
             {"CWD /", "250 Successfully changed working directory\r\n"},
             {"SIZE ten.bin", "213 10\r\n"},
             {"SIZE /docs/../ten.bin", "213 10\r\n"},
             {"SIZE nothing", "550 File not found\r\n"},
             {"MDTM ten.bin", "213 20231114221320\r\n"},
             {"SITE MD5 ten.bin", "213 781e5e245d69b566979b86e28d23f2c7    ten.bin\r\n"},
             {"SITE MD5 nothing", "550 File not found\r\n"},
             {"MLST ten.bin",
              "250- Listing\r\n type=file;size=10;modify=20231114221320; ten.bin\r\n250 End\r\n"},
             {"MLST nothing", "550 storage error: 550 Permanent file not available\r\n"},
             {"RNFR nothing", "550 File not found\r\n"},
             {"RNFR ten.bin", "350 Tell me, what would you like the new name to be?\r\n"},
             {"RNTO docs/renamed.bin", "250 Renamed\r\n"},
             {"RNTO again", "450 Please tell me what file you want to rename first\r\n"},
             {"DELE docs/renamed.bin", "250 Successfully removed\r\n"},
             {"DELE docs/renamed.bin", "550 File not found\r\n"},
             {"RMD new", "250 Successfully removed\r\n"},
         });
  EXPECT_FALSE(root.exists("ten.bin"));
  EXPECT_FALSE(root.exists("docs/renamed.bin"));

  // Seven is the login plus the six commands that changed something: MKD, XMKD, RMD inner, RNTO,
  // DELE and RMD new. Queries, refused commands and RNFR add no event. The wait is needed because
  // events are recorded on the server's threads, independently of the client reading its replies.
  ASSERT_TRUE(server.wait_events([](auto& ev) { return ev.size() == 7; }));
  std::vector<std::string> texts;
  for (auto& e : server.events()) texts.push_back(e.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"LoggedIn", "MadeDir /new", "MadeDir /docs" + j + "inner",
                                      "RemovedDir /docs" + j + "inner",
                                      "Renamed /ten.bin -> /docs" + j + "renamed.bin",
                                      "Deleted /docs" + j + "renamed.bin", "RemovedDir /new"}));
}

TEST(Files, SiteMd5DigestsLargeFilesAsAStream) {
  TestServer server;
  std::string big;
  for (int i = 0; i < 300'000; ++i) big += "line " + std::to_string(i) + "\n";
  server.root().write("big.txt", big);
  // Makes sure that the bytes are those the digest below belongs to. Each line has 6 characters
  // besides its number, 1,800,000 in all, and the numbers 0 to 299999 have 1,688,890 digits,
  // together 3,488,890.
  ASSERT_EQ(big.size(), 3'488'890u);
  // As md5sum computes it for these bytes.
  const std::string sum = "7bf10512b9ec7c7ead8c581772630723";
  RawClient c(server.port());
  c.login();
  // The reply repeats the path as it was sent, here with its slash; "ten.bin" in the test above
  // comes back without one.
  EXPECT_EQ(c.cmd("SITE MD5 /big.txt"), "213 " + sum + "    /big.txt\r\n");
}

TEST(Files, StatWithPathListsTheFolder) {
  TestServer server;
  server.root().mkdir("d");
  server.root().write("d/a.txt", "abc");
  RawClient c(server.port());
  c.login();
  std::string r = c.cmd("STAT d");
  // The size must be 3, for "abc". The date is matched by its shape only, as the file was written
  // just now.
  EXPECT_TRUE(std::regex_match(
      r, std::regex("200 -rwxr-xr-x +1 +0 +0 +3 [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d a\\.txt\r\n")))
      << r;
  EXPECT_EQ(c.cmd("STAT nothing"), "550 File not found\r\n");
  server.root().mkdir("empty");
  // An empty folder still gets a complete reply: the code and a space with nothing behind them.
  EXPECT_EQ(c.cmd("STAT empty"), "200 \r\n");
  // A folder whose reply is written in parts, each once the client has read
  // enough of the last: one reply, each entry once, the code on the first
  // and the last line.
  server.root().mkdir("many");
  // Each name has 100 letters and a number, so the names alone come to more than 300,000 bytes,
  // far too many for one small write.
  const int count = 3000;
  for (int i = 0; i < count; ++i) {
    server.root().write("many/" + std::string(100, 'n') + std::to_string(i), "");
  }
  r = c.cmd("STAT many");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < r.size();) {
    const std::size_t end = r.find("\r\n", at);
    // The last line must end in CR LF as well, or the search fails here.
    ASSERT_NE(end, std::string::npos);
    lines.push_back(r.substr(at, end - at));
    at = end + 2;
  }
  // As many lines as files: the closing code shares its line with the last entry and adds no line
  // of its own.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
  // The fifth character already belongs to the entry, the '-' that starts "-rwxr-xr-x". So "200--"
  // is a reply that goes on, and "200 -" is its last line.
  EXPECT_EQ(lines.front().substr(0, 5), "200--");
  EXPECT_EQ(lines.back().substr(0, 5), "200 -");
  std::set<std::string> names;
  // The names contain no spaces, so a name is what follows the last one. The set drops repeats:
  // 3000 lines with 3000 different names mean that each file came exactly once.
  for (const std::string& line : lines) names.insert(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(names.size(), static_cast<std::size_t>(count));
  // Shows that nothing of the listing is left on the connection, since a stray line would be read
  // as this reply.
  EXPECT_EQ(c.cmd("NOOP"), "200 Successfully did nothing\r\n");
}

TEST(Files, SiteMd5IsRefusedToAnonymousNames) {
  TestServer::Options named;
  // These accounts replace the default ones; the empty home puts all three at the root.
  named.users = std::map<std::string, TestUser>{
      {"ftp", {"pw", "", true}},
      {"anonymous", {"pw", "", true}},
      {"anonymous2", {"pw", "", true}},
  };
  TestServer other(std::move(named));
  for (std::string name : {"ftp", "anonymous"}) {
    RawClient c(other.port());
    c.login(name, "pw");
    // No file x exists, yet the answer is 502 and not 550: the name of the user decides before the
    // file is looked for.
    EXPECT_EQ(c.cmd("SITE MD5 x"), "502 Command is not available.\r\n") << name;
  }
  RawClient c(other.port());
  c.login("anonymous2", "pw");
  // The command runs for this user and only misses the file, so the refusal goes by the whole name
  // and not by how it begins.
  EXPECT_EQ(c.cmd("SITE MD5 x"), "550 File not found\r\n");
}

// A root folder written with ".." serves the folders below it; a folder that
// lies outside it stays refused, however it is written.
TEST(HomeFolders, ARootWrittenWithDotDotStillContainsItsFolders) {
  TempDir top;
  top.mkdir("ftproot/ali");
  top.mkdir("x");
  top.mkdir("other");
  top.write("ftproot/ali/f.txt", "ali's");
  // The folder x has to exist, because the system resolves "x/.." by going through it.
  const std::string root = top.str() + "/x/../ftproot";
  struct Case {
    std::string home;
    bool served;
  };
  // The root itself and ali below it are served in each spelling, even when the home is written
  // without the "..". The refused ones are a sibling reached through "..", the same sibling
  // written directly, and the parent of the root.
  const Case cases[] = {
      {root, true},
      {root + "/ali", true},
      {top.str() + "/ftproot/ali", true},
      {root + "/./ali", true},
      {root + "/../other", false},
      {top.str() + "/other", false},
      {top.str(), false},
  };
  for (const auto& k : cases) {
    // A new storage for each case, so that no earlier bind_home() has a say in the result.
    auto storage = filesystem_storage(root)();
    ASSERT_TRUE(storage);
    StorageStatus bound = (*storage)->bind_home(k.home);
    EXPECT_EQ(bound.ok(), k.served) << k.home;
    if (!bound) {
      // The refused folders all exist, so the reason must be the denied access and not a missing
      // folder.
      EXPECT_EQ(bound.error().kind, StorageErrorKind::AccessDenied) << k.home;
    } else if (k.home.ends_with("ali")) {
      // After binding, names start at the home folder. f.txt lies only in ali, so the case whose
      // home is the root itself is left out.
      EXPECT_TRUE((*storage)->metadata("f.txt")) << k.home;
    }
  }
}

// A folder whose links point outside the served root: no command may reach
// what they point to, neither to read, to write nor to learn about it.
class Confinement : public ::testing::Test {
 protected:
  // The server is a member and already runs at this point; the links appear in its root while it
  // is serving.
  void SetUp() override {
    outside_.write("secret.txt", "top secret");
    outside_.mkdir("dir");
    outside_.write("dir/inner.txt", "inner");
    // Wine has no Windows symbolic links (and Windows lets only
    // administrators or developer mode make them): the tests that need them
    // say so and skip.
    std::error_code ec;
    // Takes an error code because this call may fail on some systems. Once it has worked, the
    // other links are made with the calls that throw.
    fs::create_symlink(outside_.path() / "secret.txt", server_.root().path() / "file_link", ec);
    if (!ec) {
      fs::create_directory_symlink(outside_.path() / "dir", server_.root().path() / "dir_link");
      // A relative link that climbs as far as it can: at the top of the file system further ".."
      // stay there, so up_link/etc/passwd would name a real file on Unix.
      fs::create_symlink("../../../../../../../../../..", server_.root().path() / "up_link");
    }
    // A failure to make links is accepted only under Windows rules; anywhere else it fails the
    // test, so that the link checks cannot be skipped unnoticed.
    ASSERT_FALSE(ec && !test_system::windows_rules()) << ec.message();
    links_ = ec ? "no symbolic links here: " + ec.message() : "";
    server_.root().mkdir("bob/inside");
    server_.root().write("top.txt", "root file");
  }

  TempDir outside_;
  // Slot 0 is the passive range 11000-11009. Declared after outside_, the server is stopped before
  // the folder its links point to is removed.
  TestServer server_{TestServer::with_ports(0)};
  std::string links_;  // why the links could not be made, or ""
};

TEST_F(Confinement, NoCommandReachesOutside) {
  if (!links_.empty()) GTEST_SKIP() << links_;
  RawClient c(server_.port());
  c.login();
  const std::string denied = "550 Permission denied\r\n";
  // Most rows reach through a link or climb with "..". RMD takes dir_link for no folder at all,
  // hence "not found". The RNFR of top.txt is allowed, so the RNTO after it tests the target
  // alone. The absolute path of the secret file is looked up below the user's root, where nothing
  // has that name.
  expect_exchanges(c,
                   {
                       {"SIZE file_link", denied},
                       {"MDTM file_link", denied},
                       {"SITE MD5 file_link", denied},
                       {"RNFR file_link/x", denied},
                       {"CWD dir_link", denied},
                       {"CWD up_link", denied},
                       {"SIZE dir_link/inner.txt", denied},
                       {"SIZE up_link/etc/passwd", denied},
                       {"MKD dir_link/new", denied},
                       {"RMD dir_link", "550 File not found\r\n"},
                       {"DELE dir_link/inner.txt", denied},
                       {"RNFR top.txt", "350 Tell me, what would you like the new name to be?\r\n"},
                       {"RNTO dir_link/stolen.txt", denied},
                       {"MLST file_link", "550 storage error: 550 Permission denied\r\n"},
                       {"MLST ../secret.txt", "550 storage error: 550 Permission denied\r\n"},
                       {"STAT dir_link", denied},
                       {"CWD ..", denied},
                       {"SIZE ../../etc/passwd", denied},
                       {"SIZE " + outside_.str() + "/secret.txt", "550 File not found\r\n"},
                   });
  // Data commands: the 150 comes first, the refusal follows.
  for (std::string cmd : {"RETR file_link", "RETR dir_link/inner.txt", "STOR file_link",
                          "STOR dir_link/new.txt", "APPE file_link"}) {
    // Each transfer uses up its data connection, so every command gets a new one.
    int fd = c.pasv();
    ASSERT_GE(fd, 0);
    std::string first = c.cmd(cmd);
    EXPECT_EQ(first.substr(0, 4), "150 ") << cmd;
    EXPECT_EQ(c.reply(), denied) << cmd;
    // The refusal must also hold on the data connection: not one byte may arrive there.
    EXPECT_EQ(RawClient::read_all(fd), "") << cmd;
  }
  int fd = c.pasv();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.cmd("LIST dir_link"), "150 Sending directory list\r\n");
  // LIST has its own wording for a folder it cannot read, unlike the denied file commands above.
  EXPECT_EQ(c.reply(), "550 Directory not found\r\n");
  EXPECT_EQ(RawClient::read_all(fd), "");

  // Deleting the link removes the link only.
  EXPECT_EQ(c.cmd("DELE file_link"), "250 Successfully removed\r\n");
  // The contents show that neither STOR nor APPE through file_link changed the target, and that
  // DELE did not follow the link. The checks below look for each file or folder that a command
  // tried to make outside.
  EXPECT_EQ(outside_.read("secret.txt"), "top secret");
  EXPECT_EQ(outside_.read("dir/inner.txt"), "inner");
  EXPECT_FALSE(outside_.exists("new.txt"));
  EXPECT_FALSE(outside_.exists("dir/new.txt"));
  EXPECT_FALSE(outside_.exists("dir/new"));
  EXPECT_FALSE(outside_.exists("dir/stolen.txt"));
}

// Needs no links, so it runs on every system. To bob, "/" is the folder bob/ of the server's root:
// /top.txt is not found there, while ../top.txt, which does exist one level up, is denied.
TEST_F(Confinement, AUserBelowTheRootSeesOnlyTheirFolder) {
  RawClient c(server_.port());
  c.login("bob", "pw");
  expect_exchanges(c, {
                          {"CWD inside", "250 Successfully changed working directory\r\n"},
                          {"PWD", "257 \"/inside\"\r\n"},
                          {"CWD /", "250 Successfully changed working directory\r\n"},
                          {"SIZE ../top.txt", "550 Permission denied\r\n"},
                          {"MLST ../top.txt", "550 storage error: 550 Permission denied\r\n"},
                          {"CWD ..", "550 Permission denied\r\n"},
                          {"SIZE /top.txt", "550 File not found\r\n"},
                          {"MKD /made", "257 /made\r\n"},
                      });
  // Looks from the server's root, to show that "/made" ended up in bob's folder and not beside it.
  EXPECT_TRUE(server_.root().exists("bob/made"));

  // Listings above the folder are refused like any folder that cannot be
  // read; MLSD keeps the refusal's own reply.
  struct Listing {
    std::string command;
    std::string last_reply;
  };
  // The same step upwards in several forms: plain, with a trailing slash, behind options, and two
  // levels at once.
  const Listing listings[] = {
      {"LIST ..", "550 Directory not found\r\n"},
      {"NLST ../", "550 Directory not found\r\n"},
      {"LIST -la ../..", "550 Directory not found\r\n"},
      {"MLSD ..", "550 Permission denied\r\n"},
  };
  for (const auto& k : listings) {
    int fd = c.pasv();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(c.cmd(k.command), "150 Sending directory list\r\n") << k.command;
    EXPECT_EQ(c.reply(), k.last_reply) << k.command;
    // The 150 was already sent when the refusal came, so the empty data connection is what shows
    // that no entry leaked.
    EXPECT_EQ(RawClient::read_all(fd), "") << k.command;
  }
}

}  // namespace
}  // namespace tovask::ftp::engine::testing
