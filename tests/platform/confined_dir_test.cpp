// Renames and modification times through the confined folder, on the
// platform's own file system. Renames are the operation whose Windows side
// once failed for every name.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/confined_dir.hpp"
#include "platform/paths.hpp"

namespace fs = std::filesystem;
using tovask::platform::ConfinedDir;

namespace {

// Each test gets a fresh tree: "user" is opened as the confined root, and "outside" is its
// sibling, which must stay out of reach. The helpers write, read and exists take paths from the
// top, such as "user/a.txt", while calls on dir_ take names from inside "user", such as "a.txt".
class ConfinedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random number keeps test runs that share the temporary folder apart.
    top_ = fs::temp_directory_path() / ("tovask-confined-" + std::to_string(rd()));
    fs::create_directories(top_ / "user" / "alt");
    fs::create_directories(top_ / "outside");
    write("user/a.txt", "aaa");
    write("user/b.txt", "bbb");
    ASSERT_EQ(ConfinedDir::open_root(tovask::platform::from_fs_path(top_ / "user"), dir_), 0);
  }
  void TearDown() override {
    // The open root is let go before the tree is deleted, because Windows can refuse to remove a
    // folder that is still open.
    dir_ = ConfinedDir();
    std::error_code ec;
    fs::remove_all(top_, ec);
  }
  void write(const std::string& rel, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next call looks at it. Binary mode keeps line endings unchanged.
    std::ofstream(top_ / tovask::platform::to_fs_path(rel), std::ios::binary) << text;
  }
  std::string read(const std::string& rel) {
    std::ifstream in(top_ / tovask::platform::to_fs_path(rel), std::ios::binary);
    // A missing file reads as an empty string, so a comparison with expected text fails without an
    // exception.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& rel) {
    return fs::exists(top_ / tovask::platform::to_fs_path(rel));
  }

  fs::path top_;
  ConfinedDir dir_;
};

using Names = std::vector<std::string>;

class ConfinedRename : public ConfinedFolder {};

TEST_F(ConfinedRename, RenamesFilesAndFoldersInsideTheFolder) {
  // In place, with a Turkish name.
  EXPECT_EQ(dir_.rename(Names{"a.txt"}, Names{"çağrı.txt"}), 0);
  EXPECT_FALSE(exists("user/a.txt"));
  EXPECT_EQ(read("user/çağrı.txt"), "aaa");
  // Into a sub-folder and back out.
  EXPECT_EQ(dir_.rename(Names{"çağrı.txt"}, Names{"alt", "x.txt"}), 0);
  EXPECT_EQ(read("user/alt/x.txt"), "aaa");
  EXPECT_EQ(dir_.rename(Names{"alt", "x.txt"}, Names{"y.txt"}), 0);
  EXPECT_EQ(read("user/y.txt"), "aaa");
  // A folder, with what it holds.
  write("user/alt/in.txt", "in");
  EXPECT_EQ(dir_.rename(Names{"alt"}, Names{"yeni"}), 0);
  EXPECT_EQ(read("user/yeni/in.txt"), "in");
  // Onto an existing file: it is replaced.
  EXPECT_EQ(dir_.rename(Names{"y.txt"}, Names{"b.txt"}), 0);
  // b.txt started as "bbb", so "aaa" proves that the old file was replaced.
  EXPECT_EQ(read("user/b.txt"), "aaa");
  EXPECT_FALSE(exists("outside/b.txt"));
}

TEST_F(ConfinedRename, MissingSourceOrTargetFolderFails) {
  EXPECT_NE(dir_.rename(Names{"yok.txt"}, Names{"c.txt"}), 0);
  // A missing target folder is an error and is not created on the way; the source must survive the
  // attempt.
  EXPECT_NE(dir_.rename(Names{"b.txt"}, Names{"yok", "c.txt"}), 0);
  EXPECT_EQ(read("user/b.txt"), "bbb");
}

// The modification time as the file system holds it, in milliseconds since
// 1970 (the standard library's Windows side reads whole seconds only).
std::int64_t modified_ms(const fs::path& p) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // INT64_MIN marks a failed query, a value that no time in these tests can equal.
  if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data)) return INT64_MIN;
  // FILETIME counts ticks of 100 ns from 1601 in two 32-bit halves. Once they are joined, the
  // subtraction moves the origin to 1970, and 10,000 ticks make a millisecond.
  const std::int64_t ticks =
      (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  return (ticks - 116'444'736'000'000'000LL) / 10'000;
#else
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return INT64_MIN;
  using namespace std::chrono;
  // Seconds and nanoseconds are added before the cast, which also suits times before 1970: -1500
  // ms is stored as -2 s plus 500,000,000 ns, giving -2000 + 500.
  return duration_cast<milliseconds>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec))
      .count();
#endif
}

class ConfinedTime : public ConfinedFolder {
 protected:
  static tovask::platform::FileTime at(std::int64_t ms) {
    return tovask::platform::FileTime{std::chrono::milliseconds(ms)};
  }
  // A failed stat gives no value, so the comparison fails instead of using the untouched
  // structure.
  std::optional<std::time_t> stat_seconds(const Names& rel) {
    tovask::platform::FileStat st;
    if (dir_.stat(rel, st) != 0) return std::nullopt;
    return st.modified;
  }
};

TEST_F(ConfinedTime, SetsFilesAndFoldersToTheMillisecond) {
  write("user/alt/öğrenci listesi.txt", "x");
  struct Case {
    Names rel;
    std::string on_disk;
    std::int64_t ms;
    std::time_t seconds;  // what stat reports: the second the time falls in
  };
  // The seconds are rounded down, not towards zero: -1500 ms is -1.5 s and falls in second -2. An
  // empty list of names stands for the confined folder itself.
  const Case cases[] = {
      {{"a.txt"}, "user/a.txt", 1709251199999, 1709251199},
      {{"alt", "öğrenci listesi.txt"}, "user/alt/öğrenci listesi.txt", 1000000000123, 1000000000},
      {{"alt"}, "user/alt", 946684800500, 946684800},
      {{}, "user", 1234567890000, 1234567890},  // the folder itself
      {{"b.txt"}, "user/b.txt", -1500, -2},     // before 1970
  };
  for (const auto& c : cases) {
    ASSERT_EQ(dir_.set_modified(c.rel, at(c.ms)), 0) << c.on_disk;
    EXPECT_EQ(modified_ms(top_ / tovask::platform::to_fs_path(c.on_disk)), c.ms) << c.on_disk;
    EXPECT_EQ(stat_seconds(c.rel), c.seconds) << c.on_disk;
  }
  EXPECT_EQ(read("user/a.txt"), "aaa");
}

// Neither a missing file nor a missing folder on the way to it may appear as a side effect of
// setting a time.
TEST_F(ConfinedTime, MissingEntriesAreNotCreated) {
  EXPECT_NE(dir_.set_modified(Names{"yok.txt"}, at(0)), 0);
  EXPECT_NE(dir_.set_modified(Names{"yok", "a.txt"}, at(0)), 0);
  EXPECT_FALSE(exists("user/yok.txt"));
  EXPECT_FALSE(exists("user/yok"));
}

TEST_F(ConfinedTime, LinksAreFollowedOnlyInside) {
  std::error_code ec;
  // The first link also probes whether links can be made here at all, since Windows may demand a
  // privilege for it. The later calls throw on failure.
  fs::create_symlink("a.txt", top_ / "user" / "inner_link", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  write("outside/secret.txt", "s");
  fs::create_symlink(top_ / "outside" / "secret.txt", top_ / "user" / "file_link");
  fs::create_directory_symlink(top_ / "outside", top_ / "user" / "dir_link");
  fs::create_directory_symlink("..", top_ / "user" / "up_link");
  // Both times are taken after secret.txt was written, because creating it changes the time of its
  // folder.
  const std::int64_t secret = modified_ms(top_ / "outside" / "secret.txt");
  const std::int64_t outside = modified_ms(top_ / "outside");

  // A link that stays inside sets the time of what it points to.
  ASSERT_EQ(dir_.set_modified(Names{"inner_link"}, at(1000000000000)), 0);
  EXPECT_EQ(modified_ms(top_ / "user" / "a.txt"), 1000000000000);

  // Covers a link to a file outside, a link to a folder outside, a name reached through one, and
  // the same with a relative ".." link. Each must give kOutsideFolder, not just some error.
  for (const Names& rel : {Names{"file_link"}, Names{"dir_link"}, Names{"dir_link", "secret.txt"},
                           Names{"up_link"}, Names{"up_link", "outside"}}) {
    EXPECT_EQ(dir_.set_modified(rel, at(0)), tovask::platform::kOutsideFolder) << rel.back();
  }
  // An error code alone would not show that nothing was touched, so the times are compared as
  // well.
  EXPECT_EQ(modified_ms(top_ / "outside" / "secret.txt"), secret);
  EXPECT_EQ(modified_ms(top_ / "outside"), outside);
}

using ConfinedSync = ConfinedFolder;

// The folder that holds a name is flushed through the same confinement as
// every other call: only inside, and only folders that exist.
TEST_F(ConfinedSync, FlushesOnlyFoldersInside) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so nothing below runs on Windows.
  GTEST_SKIP() << "NTFS journals folder entries: nothing is flushed";
#endif
  write("user/alt/c.txt", "c");
  EXPECT_EQ(dir_.sync_name(Names{"a.txt"}), 0);
  EXPECT_EQ(dir_.sync_name(Names{"alt", "c.txt"}), 0);
  EXPECT_NE(dir_.sync_name(Names{"yok", "c.txt"}), 0);
  // An empty list has no last name, and so no folder that holds it.
  EXPECT_NE(dir_.sync_name(Names{}), 0);
  std::error_code ec;
  fs::create_directory_symlink(top_ / "outside", top_ / "user" / "dir_link", ec);
  // A plain return keeps the checks above as a pass where links cannot be made.
  if (ec) return;
  // x.txt does not exist in the outside folder; the answer must still be kOutsideFolder, from the
  // link itself.
  EXPECT_EQ(dir_.sync_name(Names{"dir_link", "x.txt"}), tovask::platform::kOutsideFolder);
}

}  // namespace
