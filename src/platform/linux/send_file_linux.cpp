/*
 * Wraps the Linux calls for sending a file over a socket and for pushing written data towards the
 * disk, and sorts error codes into lost connections and full disks. Each call stands alone and
 * keeps no state.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>

#include <cerrno>
#include <ctime>

#include "platform/linux/broken_pipe.hpp"
#include "platform/linux/sync_range.hpp"
#include "platform/send_file.hpp"

namespace tovask::platform {

bool send_file_available() {
  return true;
}

// One attempt, which may send less than count; the caller advances the offset by the result. The
// offset is passed separately, so the file's own position does not move.
SendFileResult send_file(NativeSocket socket, const File& file, std::uint64_t offset,
                         std::size_t count) {
  ignore_broken_pipe_signal();
  off_t off = static_cast<off_t>(offset);
  ssize_t n;
  do n = ::sendfile(socket, file.native(), &off, count);
  while (n < 0 && errno == EINTR);
  if (n >= 0) return {n, 0, false};
  const int err = errno;
  return {-1, err, err == EAGAIN || err == EWOULDBLOCK};
}

// While corked, the kernel holds back partial segments; uncorking sends what remains.
void send_full_segments(NativeSocket socket, bool on) {
  const int value = on ? 1 : 0;
  (void)::setsockopt(socket, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

void advise_sequential_read(const File& file) {
  // Only a hint: failure changes nothing.
  (void)::posix_fadvise(file.native(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

int start_writeback(const File& file, std::uint64_t offset, std::uint64_t length) {
  return sync_range(file.native(), offset, length, SYNC_FILE_RANGE_WRITE);
}

// Length 0 means through to the end of the file. File metadata is not flushed, so this does not
// replace sync().
int write_out(const File& file) {
  return sync_range(
      file.native(), 0, 0,
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

bool is_connection_lost_error(int code) {
  return code == EPIPE || code == ECONNRESET || code == ECONNABORTED || code == ENOTCONN ||
         code == ETIMEDOUT || code == ESHUTDOWN;
}

bool is_disk_full_error(int code) {
  return code == ENOSPC || code == EDQUOT;
}

}  // namespace tovask::platform
