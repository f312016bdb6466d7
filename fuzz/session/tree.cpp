#include "session/tree.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace tovask::fuzz {

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
  if (!out) {
    std::fprintf(stderr, "session fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// In memory where the system offers it (and TMPDIR does not say otherwise):
// the user's folder is laid anew for every input, which costs a disk dearly.
fs::path temp_base() {
  if (std::getenv("TMPDIR") == nullptr && fs::is_directory("/dev/shm")) return "/dev/shm";
  return fs::temp_directory_path();
}

}  // namespace

Tree::Tree() {
  std::string pattern = (temp_base() / "tovask-session-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("session fuzz: mkdtemp");
    std::abort();
  }
  base_ = pattern;
  write_file(base_ / "above.txt", "above the root\n");
  fs::create_directories(base_ / "root" / "sibling");
  fs::create_directories(base_ / "root" / "user");
  write_file(base_ / "root" / "outside.txt", "outside the user's folder\n");
  write_file(base_ / "root" / "sibling" / "kept.txt", "another user's file\n");
  initial_ = outside_state();
}

void Tree::remove() const {
  std::error_code ignored;
  fs::remove_all(base_, ignored);
}

void Tree::reset_user_folder() const {
  const fs::path home = user_home();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(home, ec)) fs::remove_all(entry.path(), ec);
  if (ec || !fs::is_empty(home)) {
    std::fprintf(stderr, "session fuzz: cannot empty %s: %s\n", home.c_str(), ec.message().c_str());
    std::abort();
  }
  fs::create_directories(home / "docs" / "çalışma");
  write_file(home / "hello.txt", "hello\r\n");
  write_file(home / "docs" / "not.txt", "bir iki üç\n");
  write_file(home / "docs" / "çalışma" / "ödev.txt", "ödev\n");
  // Links that lead out: the storage must refuse to follow them, whatever
  // the command.
  fs::create_directory_symlink("../sibling", home / "to_sibling");
  fs::create_symlink("../outside.txt", home / "to_outside");
  fs::create_symlink(base_ / "above.txt", home / "to_above");
  fs::create_directory_symlink("..", home / "to_root");
  fs::create_symlink("docs/not.txt", home / "inside_link");
}

std::string Tree::changes_outside() const {
  const std::vector<std::string> now = outside_state();
  std::vector<std::string> gone, added;
  std::set_difference(initial_.begin(), initial_.end(), now.begin(), now.end(),
                      std::back_inserter(gone));
  std::set_difference(now.begin(), now.end(), initial_.begin(), initial_.end(),
                      std::back_inserter(added));
  std::string out;
  for (const auto& line : gone) out += "  - " + line + '\n';
  for (const auto& line : added) out += "  + " + line + '\n';
  return out;
}

std::vector<std::string> Tree::outside_state() const {
  const fs::path home = user_home();
  std::vector<std::string> lines;
  std::error_code ec;
  fs::recursive_directory_iterator it(base_, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    std::ostringstream line;
    line << path.lexically_relative(base_).string() << " mode " << std::oct << st.st_mode
         << std::dec;
    if (S_ISREG(st.st_mode)) {
      line << " size " << st.st_size << " mtime " << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec
           << " \"" << read_file(path) << '"';
    } else if (S_ISLNK(st.st_mode)) {
      std::error_code unreadable;
      line << " -> " << fs::read_symlink(path, unreadable).string();
    }
    lines.push_back(line.str());
    // The user's folder itself counts; what is inside it does not.
    if (path == home) it.disable_recursion_pending();
  }
  if (ec) lines.push_back("walk failed: " + ec.message());
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace tovask::fuzz
