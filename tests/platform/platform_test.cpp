/*
 * Exercises the platform layer: Unicode text, MD5, random numbers, system error texts and child
 * processes. The text and hash tests run everywhere, while the process and error tests have one
 * form for Windows and one for POSIX. The POSIX limit and signal tests change state of the whole
 * test process, so they save it first and put it back for the tests that follow.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <cerrno>
#include <set>
#include <sstream>

#include "platform/md5.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/unicode.hpp"

using namespace tovask::platform;

TEST(Unicode, TrimUsesWhiteSpaceProperty) {
  EXPECT_EQ(trim_white_space(" \t0.0.0.0\xC2\xA0\xE3\x80\x80"), "0.0.0.0");  // NBSP, ideographic
  // The literal is split because "a" is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "a"),
            "\xE2\x80\x8B"
            "a");  // zero-width space is not White_Space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space(" a b "), "a b");
}

TEST(Unicode, LowerCaseIsFullAndLocaleFree) {
  EXPECT_EQ(to_lower_full("DEPO"), "depo");
  EXPECT_EQ(to_lower_full("İ"), "i\xCC\x87");  // full mapping: i + combining dot
  EXPECT_EQ(to_lower_full("I"), "i");          // root locale, not Turkish
  EXPECT_EQ(to_lower_full("ΟΔΟΣ"), "οδος");    // final sigma
  // The sigma has a letter after it and none before, so it takes the ordinary small form.
  EXPECT_EQ(to_lower_full("ΣΑ"), "σα");
}

TEST(Unicode, LossyDecoding) {
  EXPECT_TRUE(is_valid_utf8("çğış"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  // Only the bad byte becomes U+FFFD (EF BF BD); the letters on both sides survive.
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");  // one maximal subpart, one U+FFFD
}

TEST(Platform, Md5OfKnownText) {
  Md5 md5;
  std::string s = "The quick brown fox jumps over the lazy dog";
  md5.update(std::as_bytes(std::span(s)));
  auto d = md5.finish();
  EXPECT_EQ(to_hex(d), "9e107d9d372bb6826bd81d3542a419d6");
}

// A set drops duplicates, so a size of 8 means that all draws differed. With uniform 64-bit
// values, a chance repeat among the 28 pairs is negligible.
TEST(Platform, RandomVaries) {
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 8; ++i) seen.insert(secure_random_u64());
  EXPECT_EQ(seen.size(), 8u);
}

#ifdef _WIN32
TEST(Platform, RunProgramCapturesOutputAndExitCode) {
  auto r = run_program("cmd.exe", {"/c", "echo out& echo err 1>&2& exit 3"});
  ASSERT_TRUE(r);
  // Only three characters are compared, because echo adds a line ending after them.
  EXPECT_EQ(r->out.substr(0, 3), "out");
  EXPECT_NE(r->err.find("err"), std::string::npos);
  EXPECT_EQ(r->exit_code, 3);
  // A program that cannot be started gives an empty result, not an exit code.
  EXPECT_FALSE(run_program("tovask-no-such-program", {}));
}

// Windows can word its messages in the display language, so only the suffix is fixed and some text
// is required before it.
TEST(Platform, OsErrorText) {
  const std::string text = os_error_text(2);  // ERROR_FILE_NOT_FOUND
  EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
  EXPECT_GT(text.size(), std::string(" (os error 2)").size()) << text;
}
#else
TEST(Platform, RunProgramCapturesOutputAndExitCode) {
  auto r = run_program("sh", {"-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(run_program("tovask-no-such-program", {}));
}

TEST(Platform, OsErrorText) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST(Platform, OpenFileLimitIsRaisedToTheHardLimit) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  // The soft limit may not exceed the hard one, so a hard limit below 256 is used as it is. The
  // hard limit stays untouched, since an unprivileged process could not raise it again.
  low.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  tovask::platform::raise_open_file_limit();
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  setrlimit(RLIMIT_NOFILE, &before);
}

// This process ignores SIGPIPE from its first download on and raises its
// open-file limit at a start; a program it starts (a browser, hostname) must
// see neither, as if started from a clean shell.
TEST(Platform, ChildProgramsStartWithDefaultSignalsAndTheStartingFileLimit) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit started = before;
  // Halving keeps the start strictly below the hard limit, so that raising it shows: a hard limit
  // of 4096 gives 256, one of 300 gives 150.
  started.rlim_cur = std::min<rlim_t>(before.rlim_max / 2, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &started), 0);
  raise_open_file_limit();
  rlimit raised{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &raised), 0);
  ASSERT_GT(raised.rlim_cur, started.rlim_cur);
  struct sigaction ignore {};
  struct sigaction old_pipe {};
  // Ignored signals stay ignored across exec, unlike handlers, so the child would inherit this
  // unless it is reset. The blocked mask set below is inherited too.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &old_mask), 0);

  // The shell execs grep, which reads its own status: a grep forked by the
  // shell could see the shell's signals blocked around that fork.
  auto r = run_program("sh", {"-c", "ulimit -n; exec grep -E '^Sig(Ign|Blk):' /proc/self/status"});

  // Restored before the first check of the result, because a failing ASSERT leaves the test at
  // once.
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_TRUE(r);
  std::istringstream out(r->out);
  std::string blocked_tag, blocked, ignored_tag, ignored, limit;
  // The reading order follows the output: ulimit's number first, then SigBlk before SigIgn, as
  // Linux lists them.
  out >> limit >> blocked_tag >> blocked >> ignored_tag >> ignored;
  ASSERT_EQ(blocked_tag, "SigBlk:") << r->out;
  ASSERT_EQ(ignored_tag, "SigIgn:") << r->out;
  // The masks are hexadecimal, with signal n at bit n - 1. SIGPIPE is 13 on Linux, so it would
  // show as 1000.
  const unsigned long long ignored_mask = std::stoull(ignored, nullptr, 16);
  EXPECT_EQ(ignored_mask & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE still ignored";
  EXPECT_EQ(ignored_mask, 0u) << r->out;
  EXPECT_EQ(std::stoull(blocked, nullptr, 16), 0u) << r->out;
  EXPECT_EQ(limit, std::to_string(started.rlim_cur));
}
#endif
