/*
 * Implements File on a POSIX descriptor, where a negative handle means closed. Reads and writes
 * start again when a signal interrupts them. Failing operations keep errno in error_ and return -1
 * or false, and a later success does not clear it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.hpp"

namespace tovask::platform {

bool File::is_open() const {
  return handle_ >= 0;
}

// The caller must close the returned descriptor; this object no longer will.
NativeFile File::release() {
  NativeFile h = handle_;
  handle_ = -1;
  return h;
}

void File::close() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
}

std::int64_t File::read(std::span<std::byte> buf) {
  ssize_t n;
  do n = ::read(handle_, buf.data(), buf.size());
  while (n < 0 && errno == EINTR);
  if (n < 0) error_ = errno;
  return n;
}

// Leaves the file position alone, unlike read.
std::int64_t File::read_at(std::span<std::byte> buf, std::uint64_t offset) {
  ssize_t n;
  do n = ::pread(handle_, buf.data(), buf.size(), static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR);
  if (n < 0) error_ = errno;
  return n;
}

std::int64_t File::write(std::span<const std::byte> buf) {
  std::size_t done = 0;
  // The system may accept only part of the buffer, so the rest is offered again; after -1, some
  // bytes may already be written.
  while (done < buf.size()) {
    ssize_t n = ::write(handle_, buf.data() + done, buf.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool File::seek(std::uint64_t offset) {
  if (::lseek(handle_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    error_ = errno;
    return false;
  }
  return true;
}

bool File::set_length(std::uint64_t length) {
  if (::ftruncate(handle_, static_cast<off_t>(length)) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

std::int64_t File::size() {
  struct stat st;
  if (::fstat(handle_, &st) != 0) {
    error_ = errno;
    return -1;
  }
  return st.st_size;
}

bool File::sync() {
  if (::fdatasync(handle_) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

}  // namespace tovask::platform
