/*
 * Makes the tests' files and folders with Win32 calls and hands each handle to a platform::File.
 * Failed opens are not reported by the open helpers, so make_sparse checks its handle itself.
 * WriteLimit works through a byte-range lock held by a handle of its own, and FailingDisk only
 * reports why it is not available.
 */
#include "test_file.hpp"

#include <windows.h>
#include <winioctl.h>

#include <random>
#include <stdexcept>
#include <string>

namespace tovask::ftp::test_file {
namespace {

// With a narrower share mode, a second open of a file still held, such as the one WriteLimit
// holds, could fail with a sharing violation.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

platform::File open(const std::filesystem::path& p, DWORD access, DWORD disposition) {
  HANDLE h = CreateFileW(p.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  return platform::File(h);
}

}  // namespace

std::filesystem::path make_temp_dir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto p = std::filesystem::temp_directory_path() / ("tovask-data-" + std::to_string(rd()));
    std::error_code ec;
    // False also when the name already exists, so a folder left by another run is never handed
    // out; the next number is tried.
    if (std::filesystem::create_directory(p, ec)) return p;
  }
  throw std::runtime_error("no temporary folder could be made");
}

platform::File open_for_reading(const std::filesystem::path& p) {
  return open(p, GENERIC_READ, OPEN_EXISTING);
}

platform::File open_for_writing(const std::filesystem::path& p) {
  return open(p, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
}

platform::File open_for_appending(const std::filesystem::path& p) {
  // Append access without FILE_WRITE_DATA makes the system put every write at the end of the file.
  platform::File f = open(p, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, OPEN_ALWAYS);
  // open() builds its File without the second argument, so the handle moves into a new one that
  // has it set.
  return platform::File(f.release(), true);
}

void make_sparse(const std::filesystem::path& p, std::uint64_t size) {
  platform::File f = open(p, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  DWORD unused = 0;
  // The order matters: the file must be sparse before it gets its length.
  if (!f.is_open() ||
      !DeviceIoControl(f.native(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr) ||
      !f.set_length(size)) {
    throw std::runtime_error("no sparse file: " + std::to_string(GetLastError()));
  }
}

// Another handle locks everything from `limit` on: writes through any other
// handle fail there with ERROR_LOCK_VIOLATION.
WriteLimit::WriteLimit(const std::filesystem::path& p, std::uint64_t limit)
    : holder_(open_for_writing(p)) {
  OVERLAPPED at{};
  // The offset is split into halves: a limit of 0x100000005 gives Offset 5 and OffsetHigh 1. The
  // length passed below has only its high half set, which makes 2^60 bytes.
  at.Offset = static_cast<DWORD>(limit);
  at.OffsetHigh = static_cast<DWORD>(limit >> 32);
  // A range far past any write here, whose end stays below 2^63.
  if (!LockFileEx(holder_.native(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0,
                  0x10000000, &at)) {
    throw std::runtime_error("LockFileEx failed: " + std::to_string(GetLastError()));
  }
}

WriteLimit::~WriteLimit() = default;  // closing the handle releases the lock

// No folder is made, so `base_` stays empty and the destructor has nothing to remove.
FailingDisk::FailingDisk() : why_not_("no loop devices on Windows") {}
FailingDisk::~FailingDisk() = default;

}  // namespace tovask::ftp::test_file
