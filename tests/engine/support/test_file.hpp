#pragma once
// Files for the data-connection tests, opened as the storage opens them, and
// a stand-in for a disk that refuses bytes, the same on both systems.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/file.hpp"

namespace tovask::ftp::test_file {

// A new empty folder under the system's temporary folder.
std::filesystem::path make_temp_dir();

platform::File open_for_reading(const std::filesystem::path& p);
// Created when missing; the contents are kept.
platform::File open_for_writing(const std::filesystem::path& p);
// The same, every write going to the end of the file.
platform::File open_for_appending(const std::filesystem::path& p);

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

// A file system whose writes are taken into the cache and then fail on their
// way to the disk, as a dying disk or a thin-provisioned volume does: an ext4
// image of 64 MiB on a loop device backed by a tmpfs of 2 MiB. It needs root
// and loop devices (Linux); where it cannot be made, `why_not()` says why.
class FailingDisk {
 public:
  FailingDisk();
  ~FailingDisk();
  FailingDisk(const FailingDisk&) = delete;
  FailingDisk& operator=(const FailingDisk&) = delete;
  // Empty when the disk is mounted at `path()`.
  const std::string& why_not() const { return why_not_; }
  std::filesystem::path path() const { return base_ / "mnt"; }

 private:
  std::filesystem::path base_;
  std::string why_not_;
  int mounted_ = 0;  // how many of the two mounts stand
};

}  // namespace tovask::ftp::test_file
