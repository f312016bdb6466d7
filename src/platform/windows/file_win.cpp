/*
 * Implements File on the Win32 file calls. read, write and seek work at the handle's current
 * position, while read_at brings its own offset. When one of the I/O calls fails, it stores
 * GetLastError in error_ and returns -1 or false; success leaves error_ untouched, so it means
 * something only right after a failure. release and close both leave INVALID_HANDLE_VALUE behind.
 */
#include <windows.h>

#include "platform/file.hpp"

namespace tovask::platform {

namespace {
HANDLE h(NativeFile f) {
  return static_cast<HANDLE>(f);
}
}  // namespace

bool File::is_open() const {
  return h(handle_) != INVALID_HANDLE_VALUE && handle_ != nullptr;
}

NativeFile File::release() {
  NativeFile r = handle_;
  // The caller now owns the handle; a later close() finds nothing to close.
  handle_ = INVALID_HANDLE_VALUE;
  return r;
}

void File::close() {
  if (is_open()) CloseHandle(h(handle_));
  handle_ = INVALID_HANDLE_VALUE;
}

std::int64_t File::read(std::span<std::byte> buf) {
  DWORD n = 0;
  if (!ReadFile(h(handle_), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
    error_ = static_cast<int>(GetLastError());
    return -1;
  }
  return n;
}

std::int64_t File::read_at(std::span<std::byte> buf, std::uint64_t offset) {
  OVERLAPPED ov{};
  // The 64-bit offset is split into halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  if (!ReadFile(h(handle_), buf.data(), static_cast<DWORD>(buf.size()), &n, &ov)) {
    DWORD e = GetLastError();
    // With an OVERLAPPED, a read at the end of the file fails with this code; returning 0 matches
    // what read() gives there.
    if (e == ERROR_HANDLE_EOF) return 0;
    error_ = static_cast<int>(e);
    return -1;
  }
  return n;
}

std::int64_t File::write(std::span<const std::byte> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    DWORD n = 0;
    if (!WriteFile(h(handle_), buf.data() + done, static_cast<DWORD>(buf.size() - done), &n,
                   nullptr)) {
      error_ = static_cast<int>(GetLastError());
      return -1;
    }
    done += n;
  }
  return static_cast<std::int64_t>(done);
}

bool File::seek(std::uint64_t offset) {
  LARGE_INTEGER li;
  li.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(h(handle_), li, nullptr, FILE_BEGIN)) {
    error_ = static_cast<int>(GetLastError());
    return false;
  }
  return true;
}

bool File::set_length(std::uint64_t length) {
  // SetEndOfFile cuts or extends at the current position, so the position stays at length
  // afterwards.
  if (!seek(length)) return false;
  if (!SetEndOfFile(h(handle_))) {
    error_ = static_cast<int>(GetLastError());
    return false;
  }
  return true;
}

std::int64_t File::size() {
  LARGE_INTEGER li;
  if (!GetFileSizeEx(h(handle_), &li)) {
    error_ = static_cast<int>(GetLastError());
    return -1;
  }
  return li.QuadPart;
}

bool File::sync() {
  if (!FlushFileBuffers(h(handle_))) {
    error_ = static_cast<int>(GetLastError());
    return false;
  }
  return true;
}

}  // namespace tovask::platform
