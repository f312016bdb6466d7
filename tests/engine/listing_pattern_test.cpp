// Listings as command-line clients ask for them ("NLST *", "mget *.txt"),
// and setting a file's time as sync tools do.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "engine_support.hpp"
#include "support/test_system.hpp"

namespace tovask::ftp::engine::testing {
namespace {

// Sends listing and file-time commands over a raw control connection and compares the exact
// replies. The listing test builds a folder tree and hands tables of cases to a shared checker,
// which opens a new passive data connection for each case it runs. Data is compared as sorted
// lines or against a regex, and the closing reply is read before the next case, because all cases
// of a table share one session. The time test needs no data connection: it sets times, then reads
// them back in two ways.
struct ListCase {
  std::string command;
  std::string last_reply;
  std::string data;          // its lines in byte order, or a regex when it starts with '^'
  bool posix_names = false;  // needs names Windows cannot hold ("x*y")
};

// A listing's lines in byte order: it comes in the order the folder gives.
std::string sorted_lines(const std::string& data) {
  std::vector<std::string> lines;
  // Each line keeps its "\r\n", and a tail without one is kept whole, so no byte is lost. For
  // "b\r\na\r\n" the cuts fall at 0 and 3, giving "a\r\nb\r\n".
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t end = data.find("\r\n", at);
    const std::size_t next = end == std::string::npos ? data.size() : end + 2;
    lines.push_back(data.substr(at, next - at));
    at = next;
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line;
  return out;
}

// A failed ASSERT here returns from this helper only; the calling test goes on.
void check_listings(RawClient& c, const std::vector<ListCase>& cases) {
  for (const ListCase& k : cases) {
    if (k.posix_names && test_system::windows_rules()) continue;
    int fd = c.pasv();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(c.cmd(k.command), "150 Sending directory list\r\n") << k.command;
    std::string data;
    // Even a listing that finds nothing gets the 150 and an orderly, empty data connection; its
    // 550 comes afterwards.
    EXPECT_EQ(RawClient::read_to_end(fd, &data), "eof") << k.command;
    if (!k.data.empty() && k.data.front() == '^') {
      // The whole data must match, and [^\n]* cannot cross a line end, so these patterns accept
      // exactly one line. The leading "-" or "d" tells a file from a folder.
      EXPECT_TRUE(std::regex_match(data, std::regex(k.data))) << k.command << ": " << data;
    } else {
      EXPECT_EQ(sorted_lines(data), k.data) << k.command;
    }
    EXPECT_EQ(c.reply(), k.last_reply) << k.command;
  }
}

TEST(ListingPatterns, WildcardsInTheLastComponent) {
  TestServer server(TestServer::with_ports(40));
  const TempDir& root = server.root();
  for (const char* folder : {"Yeni Klasör", "sub", "bob"}) root.mkdir(folder);
  for (const char* name : {"a.txt", "b.txt", "ç.txt", ".gizli.txt", "xzy", "Yeni Klasör/i.txt",
                           "sub/c.txt", "sub/d.bin", "bob/own.txt"}) {
    root.write(name, "x");
  }
  if (!test_system::windows_rules()) {
    root.write("x*y", "x");
    // A folder with exactly the given name wins over the pattern: "NLST a*" lists "inner", not
    // a.txt. The file "x*y" does not, so that case also returns xzy.
    root.mkdir("a*");
    root.write("a*/inner", "x");
  }
  const std::string ok = "226 Listed the directory\r\n";
  const std::string none = "550 Directory not found\r\n";
  RawClient c(server.port());
  c.login();
  check_listings(c, {
                        {"NLST *.txt", ok, "a.txt\r\nb.txt\r\nç.txt\r\n"},
                        {"NLST -1 *.txt", ok, "a.txt\r\nb.txt\r\nç.txt\r\n"},
                        {"NLST ?.txt", ok, "a.txt\r\nb.txt\r\nç.txt\r\n"},
                        {"NLST [!a].txt", ok, "b.txt\r\nç.txt\r\n"},
                        {"NLST [a-b].txt", ok, "a.txt\r\nb.txt\r\n"},
                        {"NLST .*", ok, ".gizli.txt\r\n"},
                        {"NLST sub/*.txt", ok, "sub/c.txt\r\n"},
                        {"NLST /sub/*", ok, "/sub/c.txt\r\n/sub/d.bin\r\n"},
                        {"NLST -CF Yeni Klasör", ok, "i.txt\r\n"},
                        {"LIST -la Yeni Klasör", ok, "^-[^\n]* i\\.txt\r\n"},
                        {"LIST *.bin", none, ""},
                        {"LIST sub/*.bin", ok, "^-[^\n]* d\\.bin\r\n"},
                        {"LIST s*", ok, "^d[^\n]* sub\r\n"},
                        {"NLST *.zip", none, ""},
                        {"NLST nowhere/*.txt", none, ""},
                        {"NLST a.txt/*", none, ""},
                        {"NLST x*y", ok, "x*y\r\nxzy\r\n", true},
                        {"NLST a*", ok, "inner\r\n", true},
                    });
  // Nothing outside the user's folder is matched or hinted at.
  RawClient b(server.port());
  b.login("bob", "pw");
  check_listings(b, {
                        {"NLST *.txt", ok, "own.txt\r\n"},
                        {"NLST ../*.txt", none, ""},
                        {"NLST ../../*", none, ""},
                        {"NLST ../nowhere/*", none, ""},
                        {"LIST /../*.txt", none, ""},
                    });
}

TEST(ListingPatterns, MfmtSetsTheTimeThatMdtmAndMlstRead) {
  TestServer server(TestServer::with_ports(41));
  server.root().write("a b.txt", "x");
  server.root().mkdir("klasör");
  RawClient c(server.port());
  c.reply();
  EXPECT_EQ(c.cmd("MFMT 20200102030405 a b.txt"), "530 Please authenticate\r\n");
  EXPECT_EQ(c.cmd("USER alice"), "331 Password Required\r\n");
  EXPECT_EQ(c.cmd("PASS secret"), "230 User logged in, proceed\r\n");
  // Order matters, since each MDTM reads what the row before it set. MFMT echoes the fraction
  // .250, while MDTM answers in whole seconds.
  const std::pair<std::string, std::string> exchange[] = {
      {"MFMT 20200102030405 a b.txt", "213 Modify=20200102030405; a b.txt\r\n"},
      {"MDTM a b.txt", "213 20200102030405\r\n"},
      {"MFMT 19991231235959.250 klasör", "213 Modify=19991231235959.250; klasör\r\n"},
      {"MDTM klasör", "213 19991231235959\r\n"},
      {"MFMT 20201302030405 a b.txt", "501 Invalid Parameter\r\n"},
      {"MFMT 2020 a b.txt", "501 Invalid Parameter\r\n"},
      {"MFMT 20200102030405", "501 Invalid Parameter\r\n"},
      {"MFMT 20200102030405 missing", "550 File not found\r\n"},
  };
  for (const auto& [command, expected] : exchange) EXPECT_EQ(c.cmd(command), expected) << command;
  // Still the first time set: the rejected MFMT commands in between, such as the one with month
  // 13, changed nothing.
  EXPECT_NE(c.cmd("MLST a b.txt").find("modify=20200102030405;"), std::string::npos);
}

}  // namespace
}  // namespace tovask::ftp::engine::testing
