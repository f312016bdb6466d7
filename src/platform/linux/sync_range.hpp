#pragma once
#include <fcntl.h>

#include <cerrno>
#include <cstdint>

namespace tovask::platform {

// sync_file_range, with 0 or the OS error code. A call that waits for the
// writeback reports (and consumes) a write that failed on the way to the
// disk: its result is the only place the failure shows.
inline int sync_range(int file, std::uint64_t offset, std::uint64_t length, unsigned flags) {
  int r;
  do r = ::sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(length), flags);
  while (r < 0 && errno == EINTR);
  return r < 0 ? errno : 0;
}

}  // namespace tovask::platform
