/*
 * Builds one fixed text of kLargeSize bytes, writes it to disk, and tells later whether that file
 * was touched. write() records the inode and times which intact() compares, so the content is
 * never read back.
 */
#include "session/large_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovask::fuzz {

namespace {

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Lines, so that ASCII mode has line ends to convert all the way through.
std::string contents() {
  std::string out;
  out.reserve(kLargeSize);
  char line[64];
  for (unsigned n = 0; out.size() < kLargeSize; ++n) {
    std::snprintf(line, sizeof line, "line %08u of the large file, for slow readers\n", n);
    out += line;
  }
  // Each line is 50 bytes, so 125830 lines make 6291500 bytes, and this cuts the last one to reach
  // 6291456.
  out.resize(kLargeSize);
  return out;
}

}  // namespace

// lstat makes a symlink put in its place fail S_ISREG. The ctime also shows a change whose mtime
// was set back.
bool LargeFile::intact(const std::filesystem::path& path) const {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == ino_ &&
         static_cast<std::uint64_t>(st.st_size) == kLargeSize && same_time(st.st_mtim, mtime_) &&
         same_time(st.st_ctim, ctime_);
}

void LargeFile::write(const std::filesystem::path& path) {
  static const std::string bytes = contents();
  // O_EXCL makes an existing file an error, which ends in the abort below.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  struct stat st {};
  const bool written =
      fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
      ::fstat(fd, &st) == 0;
  if (fd >= 0) ::close(fd);
  if (!written) {
    std::fprintf(stderr, "session fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
  ino_ = st.st_ino;
  mtime_ = st.st_mtim;
  ctime_ = st.st_ctim;
}

}  // namespace tovask::fuzz
