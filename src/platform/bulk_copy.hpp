#pragma once
#include <atomic>
#include <cstdint>

#include "platform/file.hpp"
#include "platform/send_file.hpp"

namespace tovask::platform {

// Copies between a connected socket and a file that hold their thread from the
// first byte to the last, as a process per session would: the fewest system
// calls and no wake-ups between them. Meant for a thread of their own. Every
// wait for the peer is bounded by a short timeout, so that `stop` is seen
// within a fraction of a second even when the peer stalls; a stop never sends
// the peer an orderly end.

struct BulkCopyResult {
  std::uint64_t bytes = 0;    // moved, also when it failed
  int error = 0;              // OS error code, 0 when it ended well or was stopped
  bool stopped = false;       // `stop` was seen before the end
  bool socket_error = false;  // `error` came from the connection, not the file
};

// Where a copy adds the bytes of each piece as it moves it, for the live
// view: one relaxed add, read by other threads, so a copy never waits for a
// reader.
using BulkCounter = std::atomic<std::uint64_t>;
inline void add_count(BulkCounter* counted, std::uint64_t n) {
  if (counted != nullptr) counted->fetch_add(n, std::memory_order_relaxed);
}

// Whether the copies below exist here.
bool bulk_copy_available();

// Sends `file` from `offset` to its end, each time what the socket takes;
// each piece is added to `counted` (when given) as it leaves, and `stop` is
// seen between them and while the socket is full. With
// `full_segments`, only full segments leave until the end (send_file.hpp).
BulkCopyResult send_file_blocking(NativeSocket socket, const File& file, std::uint64_t offset,
                                  bool full_segments, const std::atomic<bool>& stop,
                                  BulkCounter* counted);

// Writes everything the peer sends into `file` from `offset` (at its end, for
// a file that appends) until
// the peer ends the connection, pushing the data towards the disk every
// `writeback_step` bytes and dropping from the cache what is written (at most
// two steps stay cached); each piece is added to `counted` (when given) as it
// arrives. Does not sync the file.
BulkCopyResult receive_into_file_blocking(NativeSocket socket, const File& file,
                                          std::uint64_t offset, std::uint64_t writeback_step,
                                          const std::atomic<bool>& stop, BulkCounter* counted);

// Closes a socket that a copy owns: in order (the peer sees the end of the
// data once it has all of it) or with a reset.
void close_socket(NativeSocket socket, bool in_order);

}  // namespace tovask::platform
