// Setting a modification time through the file-system storage, and reading it
// back the way MDTM, MLST and MLSD show it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/listing.hpp"
#include "engine/parser.hpp"
#include "engine/storage.hpp"
#include "engine_support.hpp"
#include "platform/paths.hpp"
#include "support/test_system.hpp"

namespace tovask::ftp::engine::testing {
namespace {

namespace fs = std::filesystem;

class StorageTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // Through to_fs_path: a narrow string is not UTF-8 to Windows.
    fs::create_directories(top_.path() / platform::to_fs_path("ftp/ali/alt klasör"));
    std::ofstream(top_.path() / platform::to_fs_path("ftp/ali/alt klasör/ç dosya.txt")) << "veri";
    top_.write("ftp/top.txt", "above the user's folder");
    top_.write("outside.txt", "outside");
    // The first call yields a factory, the second the storage itself, rooted at `ftp`.
    auto made = filesystem_storage(top_.str() + "/ftp")();
    ASSERT_TRUE(made);
    storage_ = std::move(*made);
    // From here on paths start at `ftp/ali`: "/" lists only `alt klasör`, while `top.txt` lies one
    // level above the home and `outside.txt` two.
    ASSERT_TRUE(storage_->bind_home(top_.str() + "/ftp/ali"));
  }

  // Dereferenced unchecked, so pass only text that parses.
  static FileTime time(const char* mfmt) { return *parse_mfmt_time(mfmt); }

  TempDir top_;
  std::unique_ptr<Storage> storage_;
};

TEST_F(StorageTime, MdtmAndFactsShowTheSecondThatWasSet) {
  // The fraction must not round the second up.
  ASSERT_TRUE(storage_->set_modified("alt klasör/ç dosya.txt", time("20240229235959.999")));
  // A leading slash means the user's home, not the root of the disk, so this reaches the folder
  // that holds the file above.
  ASSERT_TRUE(storage_->set_modified("/alt klasör", time("19991231120000")));

  auto meta = storage_->metadata("alt klasör/ç dosya.txt");
  ASSERT_TRUE(meta);
  ASSERT_TRUE(meta->modified);
  // Rounding .999 up would show 20240301000000, a different day and month.
  EXPECT_EQ(utc_timestamp(*meta->modified), "20240229235959");
  // The four bytes are "veri": setting the time left the contents alone.
  EXPECT_EQ(mlsd_facts(*meta), "type=file;size=4;modify=20240229235959;");

  auto entries = storage_->list("/");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  // A folder's size differs between file systems, so it is taken from the entry and not written
  // out here.
  EXPECT_EQ(mlsd_line((*entries)[0]), "type=dir;size=" + std::to_string((*entries)[0].meta.size) +
                                          ";modify=19991231120000; alt klasör");
  EXPECT_TRUE(storage_->open_read("alt klasör/ç dosya.txt"));
}

TEST_F(StorageTime, FailuresAreTheUsualKinds) {
  const FileTime t = time("20200101000000");
  struct Case {
    const char* path;
    StorageErrorKind kind;
  };
  // The first two paths name nothing, once as a file and once with its folder missing too. The
  // last two climb to files that SetUp did create, so their denial cannot come from a missing
  // target.
  const Case cases[] = {
      {"yok.txt", StorageErrorKind::FileUnavailable},
      {"yok/ç dosya.txt", StorageErrorKind::FileUnavailable},
      {"../top.txt", StorageErrorKind::AccessDenied},
      {"/../../outside.txt", StorageErrorKind::AccessDenied},
  };
  for (const auto& c : cases) {
    auto done = storage_->set_modified(c.path, t);
    ASSERT_FALSE(done) << c.path;
    EXPECT_EQ(done.error().kind, c.kind) << c.path;
  }
  // Setting a time on a missing name must not create the file.
  EXPECT_FALSE(top_.exists("ftp/ali/yok.txt"));
}

TEST_F(StorageTime, ALinkOutsideIsRefused) {
  std::error_code ec;
  // The link sits inside the home while its target lies above the storage's root, so a check of
  // the path's text alone would let it through.
  fs::create_symlink(top_.path() / "outside.txt", top_.path() / "ftp/ali/link", ec);
  if (ec) {
    // Only under Windows rules may links be unavailable; elsewhere a failure to make one fails the
    // test instead of skipping it.
    ASSERT_TRUE(test_system::windows_rules()) << ec.message();
    GTEST_SKIP() << "no symbolic links here: " << ec.message();
  }
  const auto before = fs::last_write_time(top_.path() / "outside.txt");
  auto done = storage_->set_modified("link", time("20000101000000"));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, StorageErrorKind::AccessDenied);
  // An error alone is not enough: the time must not have been changed through the link before the
  // refusal.
  EXPECT_EQ(fs::last_write_time(top_.path() / "outside.txt"), before);
}

}  // namespace
}  // namespace tovask::ftp::engine::testing
