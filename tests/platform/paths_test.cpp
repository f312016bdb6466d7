/*
 * Pins how paths are split, tested for absoluteness, joined and named under Windows and POSIX
 * rules. The style is an argument rather than a build setting, so both rule sets are checked in
 * one run. Splitting gives the vocabulary for the rest: prefix, root and ordinary parts explain
 * which paths are absolute and what a join keeps.
 */
#include "platform/paths.hpp"

#include <gtest/gtest.h>

using namespace tovask::platform;
using K = ComponentKind;

// A leading "." is kept as CurDir and later ones vanish, so "./." gives one component. ".." stays,
// since nothing is resolved. Server and share form a single prefix, and a device such as COM1 gets
// a root with empty text, although the input has no separator there.
TEST(PathComponents, WindowsForms) {
  struct Case {
    const char* path;
    std::vector<PathComponent> want;
  } cases[] = {
      {"C:\\data", {{K::Prefix, "C:"}, {K::Root, "\\"}, {K::Normal, "data"}}},
      {"C:data", {{K::Prefix, "C:"}, {K::Normal, "data"}}},
      {"\\x", {{K::Root, "\\"}, {K::Normal, "x"}}},
      {"a/./b/", {{K::Normal, "a"}, {K::Normal, "b"}}},
      {"./.", {{K::CurDir, "."}}},
      {"a/../b", {{K::Normal, "a"}, {K::ParentDir, ".."}, {K::Normal, "b"}}},
      {"\\\\srv\\share\\x", {{K::Prefix, "\\\\srv\\share"}, {K::Root, "\\"}, {K::Normal, "x"}}},
      {"\\\\?\\C:\\x", {{K::Prefix, "\\\\?\\C:"}, {K::Root, "\\"}, {K::Normal, "x"}}},
      {"\\\\.\\COM1", {{K::Prefix, "\\\\.\\COM1"}, {K::Root, ""}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_components(PathStyle::Windows, c.path), c.want) << c.path;
}

TEST(PathComponents, PosixTreatsBackslashAsName) {
  EXPECT_EQ(path_components(PathStyle::Posix, "/a\\b/c/"),
            (std::vector<PathComponent>{{K::Root, "/"}, {K::Normal, "a\\b"}, {K::Normal, "c"}}));
  EXPECT_EQ(path_components(PathStyle::Posix, "C:\\x"),
            (std::vector<PathComponent>{{K::Normal, "C:\\x"}}));
}

// Windows needs both a prefix and a root: "\data" lacks the drive, "C:data" the root.
TEST(PathAbsolute, BothStyles) {
  EXPECT_TRUE(is_absolute(PathStyle::Windows, "C:\\data"));
  EXPECT_TRUE(is_absolute(PathStyle::Windows, "C:/data"));
  EXPECT_TRUE(is_absolute(PathStyle::Windows, "\\\\srv\\share"));
  EXPECT_FALSE(is_absolute(PathStyle::Windows, "\\data"));
  EXPECT_FALSE(is_absolute(PathStyle::Windows, "C:data"));
  EXPECT_FALSE(is_absolute(PathStyle::Windows, "/data"));
  EXPECT_TRUE(is_absolute(PathStyle::Posix, "/data"));
  EXPECT_FALSE(is_absolute(PathStyle::Posix, "C:\\data"));
}

// A rooted tail without a prefix keeps the base's drive, giving "D:\data"; a tail with its own
// prefix replaces the base. "C:" takes no separator, because "C:\x" would name a different place
// than "C:x".
TEST(PathJoin, BothStyles) {
  struct Case {
    PathStyle style;
    const char *base, *tail, *want;
  } cases[] = {
      {PathStyle::Windows, "D:\\srv", "ftp", "D:\\srv\\ftp"},
      {PathStyle::Windows, "D:\\srv\\", "ftp", "D:\\srv\\ftp"},
      {PathStyle::Windows, "D:\\srv", "\\data", "D:\\data"},
      {PathStyle::Windows, "D:\\srv", "C:data", "C:data"},
      {PathStyle::Windows, "D:\\srv", "C:\\x", "C:\\x"},
      {PathStyle::Windows, "C:", "x", "C:x"},
      {PathStyle::Windows, "/docs", "new", "/docs\\new"},
      {PathStyle::Posix, "/srv", "ftp", "/srv/ftp"},
      {PathStyle::Posix, "/srv/", "ftp", "/srv/ftp"},
      {PathStyle::Posix, "/srv", "/abs", "/abs"},
      {PathStyle::Posix, "/docs", "new", "/docs/new"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_path(c.style, c.base, c.tail), c.want) << c.base << " + " << c.tail;
}

// The name is empty when the last component is a root or "..".
TEST(PathFileName, OrdinaryLastComponentOnly) {
  EXPECT_EQ(file_name(PathStyle::Windows, "/docs/2024/report.pdf"), "report.pdf");
  EXPECT_EQ(file_name(PathStyle::Windows, "/docs/"), "docs");
  EXPECT_EQ(file_name(PathStyle::Windows, "C:\\Tovask\\"), "Tovask");
  EXPECT_EQ(file_name(PathStyle::Windows, "C:\\"), "");
  EXPECT_EQ(file_name(PathStyle::Windows, "/"), "");
  EXPECT_EQ(file_name(PathStyle::Windows, "a/.."), "");
  EXPECT_EQ(file_name(PathStyle::Posix, "/a\\b"), "a\\b");
}
