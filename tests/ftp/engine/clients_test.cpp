// Real FTP clients of the system (curl, lftp, Python's ftplib) against the engine.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine_support.hpp"

namespace tovask::ftp::engine::testing {
namespace {

// A status of -1 means that there is no exit code: the command could not be started, or its shell
// did not exit normally.
struct Outcome {
  int status = -1;
  std::string output;
};

// Runs a command line through the shell and collects what it prints. The time limit covers only
// the first program on the line, so callers pass a single command and quote its arguments
// themselves.
Outcome run(const std::string& command) {
  Outcome r;
  // Error output joins normal output, which lets the tests look for a client's error messages and
  // show them when a check fails.
  FILE* p = ::popen(("timeout 60 " + command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  // The output has been read to its end before this wait. A child that still had to write into a
  // full pipe would never exit.
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Takes a full path, since the check looks at that one file and does not search PATH.
bool have(const std::string& tool) {
  return std::filesystem::exists(tool);
}

// The steps build on each other: the file uploaded first is the one that is later inspected,
// fetched, moved, listed and deleted. Exit codes are therefore asserted, so that a failed step
// ends the test at its cause.
TEST(Clients, CurlUploadsDownloadsAndManagesFiles) {
  if (!have("/usr/bin/curl")) GTEST_SKIP() << "curl not installed";
  TestServer server(TestServer::with_ports(10));
  TempDir local;
  local.write("up.txt", "uploaded by curl\n");
  std::string url = "ftp://127.0.0.1:" + std::to_string(server.port());
  // -sS hides the progress meter but keeps error messages. The meter goes to the error output,
  // which run() merges, and it would spoil the exact comparison of the listing below.
  std::string base = "/usr/bin/curl -sS --max-time 30 -u alice:secret ";

  Outcome up = run(base + "-T " + (local.path() / "up.txt").string() + " " + url + "/up.txt");
  ASSERT_EQ(up.status, 0) << up.output;
  EXPECT_EQ(server.root().read("up.txt"), "uploaded by curl\n");

  Outcome head = run(base + "-I " + url + "/up.txt");
  ASSERT_EQ(head.status, 0) << head.output;
  // "uploaded by curl" is 16 characters, and the line feed makes 17.
  EXPECT_NE(head.output.find("Content-Length: 17"), std::string::npos) << head.output;
  EXPECT_NE(head.output.find("Last-Modified: "), std::string::npos) << head.output;

  Outcome down =
      run(base + "--ftp-pasv -o " + (local.path() / "down.txt").string() + " " + url + "/up.txt");
  ASSERT_EQ(down.status, 0) << down.output;
  EXPECT_EQ(local.read("down.txt"), "uploaded by curl\n");

  // curl sends the -Q commands in order before the transfer, so the folder exists by the time the
  // rename targets it. The URL ends in a slash, so curl then lists the root, and that listing must
  // show "made".
  Outcome manage =
      run(base + "-Q 'MKD made' -Q 'RNFR up.txt' -Q 'RNTO made/moved.txt' " + url + "/");
  ASSERT_EQ(manage.status, 0) << manage.output;
  EXPECT_NE(manage.output.find("made"), std::string::npos) << manage.output;
  EXPECT_EQ(server.root().read("made/moved.txt"), "uploaded by curl\n");

  Outcome listing = run(base + "-l " + url + "/made/");
  ASSERT_EQ(listing.status, 0) << listing.output;
  EXPECT_EQ(listing.output, "moved.txt\n");  // curl turns the CR LF of names into LF

  // The file goes first because the folder has to be empty for RMD.
  Outcome cleanup = run(base + "-Q 'DELE made/moved.txt' -Q 'RMD made' " + url + "/");
  ASSERT_EQ(cleanup.status, 0) << cleanup.output;
  EXPECT_FALSE(server.root().exists("made"));

  Outcome refused = run("/usr/bin/curl -sS --max-time 30 -u alice:wrong " + url + "/");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("530"), std::string::npos) << refused.output;
}

TEST(Clients, LftpSession) {
  if (!have("/usr/bin/lftp")) GTEST_SKIP() << "lftp not installed";
  TestServer server(TestServer::with_ports(11));
  TempDir local;
  local.write("a.txt", std::string(300'000, 'a'));
  // cmd:fail-exit makes lftp stop with an error at the first command that fails, so a zero status
  // covers the whole script.
  std::string script =
      "set cmd:fail-exit yes; set ftp:ssl-allow no; set ftp:passive-mode yes; "
      "set net:max-retries 1; set net:timeout 10; "
      "mkdir dir; cd dir; put " +
      (local.path() / "a.txt").string() +
      " -o a.txt; "
      "mv a.txt b.txt; cls -1; quote SIZE b.txt; quote MDTM b.txt; "
      "get b.txt -o " +
      (local.path() / "b.txt").string() +
      "; "
      "rm b.txt; cd ..; rmdir dir; cls -1; quit";
  // The script reaches lftp through the shell in double quotes, so it must not contain a double
  // quote, a backquote or a dollar sign.
  Outcome r = run("/usr/bin/lftp -u alice,secret -p " + std::to_string(server.port()) + " -e \"" +
                  script + "\" 127.0.0.1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("b.txt"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("213 300000"), std::string::npos) << r.output;
  EXPECT_EQ(local.read("b.txt"), std::string(300'000, 'a'));
  EXPECT_FALSE(server.root().exists("dir"));
  std::vector<std::string> texts;
  // Events carry the name at the time of the transfer: the upload is logged as a.txt and the
  // download, after the mv, as b.txt.
  for (auto& e : server.events()) texts.push_back(e.text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Received /dir/a.txt 300000"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Sent /dir/b.txt 300000"), texts.end());
}

TEST(Clients, PythonFtplibLoginEdgeCases) {
  if (!have("/usr/bin/python3")) GTEST_SKIP() << "python3 not installed";
  TestServer server(TestServer::with_ports(12));
  server.root().write("hello.txt", "hi");
  TempDir scripts;
  // The script catches only error_perm, which ftplib raises for 5xx replies. Another kind of
  // failure ends it with a traceback and a non-zero status. An empty user name is sent by ftplib
  // as "anonymous".
  scripts.write("t.py", R"PY(
import ftplib, sys
port = int(sys.argv[1])
out = []
f = ftplib.FTP()
f.connect("127.0.0.1", port, timeout=10)
out.append(f.getwelcome())
for user, pw in [("alice", "wrong"), ("", "x"), ("nobody", "secret")]:
    try:
        f.login(user, pw)
        out.append("unexpected login")
    except ftplib.error_perm as e:
        out.append(str(e))
try:
    f.sendcmd("PASS secret")
except ftplib.error_perm as e:
    out.append(str(e))
out.append(f.login("Alice", "secret"))
try:
    f.login("alice", "secret")
except ftplib.error_perm as e:
    out.append(str(e))
out.append(f.pwd())
out.append(",".join(sorted(f.nlst())))
out.append(str(f.size("hello.txt")))
out.append(";".join(sorted(name + ":" + facts["type"] for name, facts in f.mlsd())))
out.append(f.quit())
print("\n".join(out))
)PY");
  Outcome r = run("/usr/bin/python3 " + (scripts.path() / "t.py").string() + " " +
                  std::to_string(server.port()));
  ASSERT_EQ(r.status, 0) << r.output;
  // Compares the whole conversation in order. PASS after a failed login needs a new USER first,
  // "Alice" logs in as well as "alice", and a second login on the same connection is refused. The
  // folder "bob" is not made by this test, so it comes with the test server.
  EXPECT_EQ(r.output,
            "220 Test FTP hazır\n"
            "530 Authentication failed\n"
            "530 Authentication failed\n"
            "530 Authentication failed\n"
            "503 Please supply a username first\n"
            "230 User logged in, proceed\n"
            "503 Please create a new connection to switch user\n"
            "/\n"
            "bob,hello.txt\n"
            "2\n"
            "bob:dir;hello.txt:file\n"
            "221 Bye!\n");
}

}  // namespace
}  // namespace tovask::ftp::engine::testing
