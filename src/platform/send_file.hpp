#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/file.hpp"

namespace tovask::platform {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
#else
using NativeSocket = int;
#endif

struct SendFileResult {
  std::int64_t sent = 0;     // bytes sent; 0 at the end of the file
  int error = 0;             // OS error code when nothing could be sent
  bool would_block = false;  // the non-blocking socket is full: wait until writable
};

// Whether send_file can copy from a file to a socket inside the kernel here.
bool send_file_available();

// Sends up to `count` bytes of `file` from `offset` to a connected, non-blocking
// socket without passing them through user space. Never raises SIGPIPE.
SendFileResult send_file(NativeSocket socket, const File& file, std::uint64_t offset,
                         std::size_t count);

// While on, the socket sends only full segments (as a large file goes out);
// turned off, the last partial one leaves at once. Only a hint: failure
// changes nothing.
void send_full_segments(NativeSocket socket, bool on);

// Tells the OS the file will be read from start to end, so it reads ahead.
void advise_sequential_read(const File& file);

// Starts writing a range of the file to disk without waiting for it, so that a
// later sync has little left to do. 0, or the OS error code of a write that
// failed before.
int start_writeback(const File& file, std::uint64_t offset, std::uint64_t length);
// Writes all of the file's data to disk and waits for it, without a flush of
// the disk's cache: a sync that follows has only the metadata to commit. 0, or
// the OS error code of a write that failed. Never drop it: on Linux the call
// that sees a failed write consumes its error, and a sync after it succeeds.
int write_out(const File& file);

// Error codes that mean the peer of a connection went away.
bool is_connection_lost_error(int code);
// Error codes that mean the disk or the user's quota is full.
bool is_disk_full_error(int code);

}  // namespace tovask::platform
