#pragma once
// Files for the data-connection tests, opened as the storage opens them, and
// a stand-in for a disk that refuses bytes, the same on both systems.
#include <cstdint>
#include <filesystem>

#include "platform/file.hpp"

namespace tovask::ftp::test_file {

// A new empty folder under the system's temporary folder.
std::filesystem::path make_temp_dir();

platform::File open_for_reading(const std::filesystem::path& p);
// Created when missing; the contents are kept.
platform::File open_for_writing(const std::filesystem::path& p);

// A file of `size` bytes that takes no disk space: its holes read as zeros.
// Marked sparse on Windows, where a plain file's length would be written out
// as zeros once bytes are written past it.
void make_sparse(const std::filesystem::path& p, std::uint64_t size);

// While it lives, writes to `p` at or past `limit` bytes fail with an OS
// error (a file size limit on POSIX, a locked byte range on Windows).
class WriteLimit {
 public:
  WriteLimit(const std::filesystem::path& p, std::uint64_t limit);
  ~WriteLimit();
  WriteLimit(const WriteLimit&) = delete;
  WriteLimit& operator=(const WriteLimit&) = delete;

 private:
  platform::File holder_;    // Windows: the handle that owns the locked range
  std::uint64_t saved_ = 0;  // POSIX: the file size limit before
};

}  // namespace tovask::ftp::test_file
