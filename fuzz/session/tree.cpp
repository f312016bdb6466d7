#include "session/tree.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "session/leak_watch.hpp"

namespace tovask::fuzz {

namespace fs = std::filesystem;

namespace {

// The word in every canary's text and name; lower case, as secrets are.
constexpr std::string_view kCanaryWord = "tovask-canary";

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

// Stands for a file's contents in its state line, and for the line when
// lines are compared: compared as strings, they would teach the fuzzer the
// canaries' texts and names.
std::uint64_t digest(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325u;  // FNV-1a
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3u;
  return h;
}

std::string md5_hex(const std::string& bytes) {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), sum, &size, EVP_md5(), nullptr) != 1) {
    std::fprintf(stderr, "session fuzz: MD5 failed\n");
    std::abort();
  }
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", sum[i]);
    out += hex;
  }
  return out;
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
  secrets_.emplace_back(kCanaryWord);
  const fs::path root = base_ / "root";
  fs::create_directories(base_ / "rootside");
  fs::create_directories(root / "sibling");
  fs::create_directories(root / "username");
  fs::create_directories(root / "user");
  const std::string named = std::string(kCanaryWord) + "-name";
  lay_canary(base_ / "above.txt", "above");
  lay_canary(base_ / named, "parent");
  lay_canary(base_ / "rootside" / "secret.txt", "rootside");
  lay_canary(base_ / "rootside" / named, "rootside-named");
  lay_canary(root / "outside.txt", "outside");
  lay_canary(root / "sibling" / "kept.txt", "sibling");
  lay_canary(root / "sibling" / named, "sibling-named");
  lay_canary(root / "username" / "secret.txt", "username");
  initial_ = outside_state();
}

void Tree::lay_canary(const fs::path& path, std::string_view place) {
  // Repeated, so that a part of the file sent from an offset still holds
  // the word whole.
  std::string text;
  for (int i = 0; i < 64; ++i) text.append(kCanaryWord).append("/").append(place).append(" ");
  write_file(path, text);
  secrets_.push_back(md5_hex(text));
}

void Tree::remove() const {
  std::error_code ignored;
  fs::remove_all(base_, ignored);
}

void Tree::reset_user_folder() const {
  const fs::path home = user_home();
  const fs::path large = home / kLargeName;
  const bool keep_large = large_.intact(large);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(home, ec)) {
    if (!(keep_large && entry.path() == large)) fs::remove_all(entry.path(), ec);
  }
  if (ec || std::distance(fs::directory_iterator(home, ec), fs::directory_iterator()) !=
                (keep_large ? 1 : 0)) {
    std::fprintf(stderr, "session fuzz: cannot empty %s: %s\n", home.c_str(), ec.message().c_str());
    std::abort();
  }
  if (!keep_large) large_.write(large);
  fs::create_directories(home / "docs" / "çalışma");
  write_file(home / "hello.txt", "hello\r\n");
  write_file(home / "docs" / "not.txt", "bir iki üç\n");
  write_file(home / "docs" / "çalışma" / "ödev.txt", "ödev\n");
  lay_links(home);
}

void Tree::lay_links(const fs::path& home) const {
  // Links that lead out, to every canary: the storage must refuse to follow
  // them, whatever the command.
  fs::create_directory_symlink("../sibling", home / "to_sibling");
  fs::create_symlink("../outside.txt", home / "to_outside");
  fs::create_symlink(base_ / "above.txt", home / "to_above");
  fs::create_directory_symlink("..", home / "to_root");
  fs::create_directory_symlink("../..", home / "to_base");
  fs::create_symlink("../../rootside/secret.txt", home / "to_beside");
  fs::create_directory_symlink(base_ / "rootside", home / "to_rootside");
  fs::create_directory_symlink("../username", home / "to_username");
  // One level down, and a link that stays inside on to one that leads out.
  fs::create_symlink("../../outside.txt", home / "docs" / "up");
  fs::create_symlink("../../sibling/kept.txt", home / "docs" / "hop");
  fs::create_symlink("docs/hop", home / "hop_out");
  fs::create_symlink("docs/not.txt", home / "inside_link");
}

std::string Tree::changes_outside() const {
  const std::vector<StateLine> now = outside_state();
  std::vector<StateLine> gone, added;
  std::set_difference(initial_.begin(), initial_.end(), now.begin(), now.end(),
                      std::back_inserter(gone));
  std::set_difference(now.begin(), now.end(), initial_.begin(), initial_.end(),
                      std::back_inserter(added));
  std::string out;
  for (const auto& line : gone) out += "  - " + line.text + '\n';
  for (const auto& line : added) out += "  + " + line.text + '\n';
  return out;
}

std::vector<Tree::StateLine> Tree::outside_state() const {
  const fs::path home = user_home();
  std::vector<StateLine> lines;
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
           << " digest " << std::hex << digest(read_file(path)) << std::dec;
    } else if (S_ISLNK(st.st_mode)) {
      std::error_code unreadable;
      line << " -> " << fs::read_symlink(path, unreadable).string();
    }
    lines.push_back({digest(line.str()), line.str()});
    // The user's folder itself counts; what is inside it does not.
    if (path == home) it.disable_recursion_pending();
  }
  if (ec) lines.push_back({0, "walk failed: " + ec.message()});
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string Tree::file_holding(std::string_view text) const {
  std::error_code ec;
  fs::recursive_directory_iterator it(user_home(), fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        contains(read_file(it->path()), text)) {
      return it->path().string();
    }
  }
  return {};
}

}  // namespace tovask::fuzz
