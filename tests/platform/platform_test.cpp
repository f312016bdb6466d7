#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cerrno>
#include <set>

#include "platform/md5.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/unicode.hpp"

using namespace tovask::platform;

TEST(Unicode, TrimUsesWhiteSpaceProperty) {
  EXPECT_EQ(trim_white_space(" \t0.0.0.0\xC2\xA0\xE3\x80\x80"), "0.0.0.0");  // NBSP, ideographic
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
  EXPECT_EQ(to_lower_full("ΣΑ"), "σα");
}

TEST(Unicode, LossyDecoding) {
  EXPECT_TRUE(is_valid_utf8("çğış"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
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

TEST(Platform, RandomVaries) {
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 8; ++i) seen.insert(secure_random_u64());
  EXPECT_EQ(seen.size(), 8u);
}

#ifdef _WIN32
TEST(Platform, RunProgramCapturesOutputAndExitCode) {
  auto r = run_program("cmd.exe", {"/c", "echo out& echo err 1>&2& exit 3"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.substr(0, 3), "out");
  EXPECT_NE(r->err.find("err"), std::string::npos);
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(run_program("tovask-no-such-program", {}));
}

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
  low.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  tovask::platform::raise_open_file_limit();
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  setrlimit(RLIMIT_NOFILE, &before);
}
#endif
