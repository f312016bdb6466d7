// Renames through the confined folder, on the platform's own file system: the
// operation whose Windows side once failed for every name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/confined_dir.hpp"
#include "platform/paths.hpp"

namespace fs = std::filesystem;
using tovask::platform::ConfinedDir;

namespace {

class ConfinedRename : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    top_ = fs::temp_directory_path() / ("tovask-confined-" + std::to_string(rd()));
    fs::create_directories(top_ / "user" / "alt");
    fs::create_directories(top_ / "outside");
    write("user/a.txt", "aaa");
    write("user/b.txt", "bbb");
    ASSERT_EQ(ConfinedDir::open_root(tovask::platform::from_fs_path(top_ / "user"), dir_), 0);
  }
  void TearDown() override {
    dir_ = ConfinedDir();
    std::error_code ec;
    fs::remove_all(top_, ec);
  }
  void write(const std::string& rel, const std::string& text) {
    std::ofstream(top_ / tovask::platform::to_fs_path(rel), std::ios::binary) << text;
  }
  std::string read(const std::string& rel) {
    std::ifstream in(top_ / tovask::platform::to_fs_path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& rel) {
    return fs::exists(top_ / tovask::platform::to_fs_path(rel));
  }

  fs::path top_;
  ConfinedDir dir_;
};

using Names = std::vector<std::string>;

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
  EXPECT_EQ(read("user/b.txt"), "aaa");
  EXPECT_FALSE(exists("outside/b.txt"));
}

TEST_F(ConfinedRename, MissingSourceOrTargetFolderFails) {
  EXPECT_NE(dir_.rename(Names{"yok.txt"}, Names{"c.txt"}), 0);
  EXPECT_NE(dir_.rename(Names{"b.txt"}, Names{"yok", "c.txt"}), 0);
  EXPECT_EQ(read("user/b.txt"), "bbb");
}

}  // namespace
