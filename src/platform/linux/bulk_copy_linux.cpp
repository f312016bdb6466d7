#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/bulk_copy.hpp"
#include "platform/linux/broken_pipe.hpp"
#include "platform/linux/sync_range.hpp"
#include "platform/send_file.hpp"

namespace tovask::platform {

namespace {

// How long a blocked call waits before it looks at the stop flag again.
constexpr suseconds_t kStopCheckMicros = 100'000;
// The most one send asks for; the socket usually takes less.
constexpr std::size_t kSendPiece = 16 << 20;
// The pipe that carries received data into the file: large enough that one
// call moves what the socket buffer holds.
constexpr int kPipeBytes = 1 << 20;
// The buffer of a file that cannot take spliced data.
constexpr std::size_t kBufferBytes = 64 * 1024;

// Blocking mode with a timeout on `direction` (SO_SNDTIMEO or SO_RCVTIMEO).
int make_blocking(int socket, int direction) {
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags < 0) return errno;
  if ((flags & O_NONBLOCK) != 0 && ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK) < 0) return errno;
  timeval wait{0, kStopCheckMicros};
  if (::setsockopt(socket, SOL_SOCKET, direction, &wait, sizeof wait) < 0) return errno;
  return 0;
}

int make_non_blocking(int socket) {
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags < 0) return errno;
  if ((flags & O_NONBLOCK) == 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  return 0;
}

// Waits until the socket takes more, or the time to look at the stop flag
// has come. 0, or the OS error code of the wait.
int wait_for_room(int socket) {
  pollfd room{socket, POLLOUT, 0};
  const int r = ::poll(&room, 1, static_cast<int>(kStopCheckMicros / 1000));
  return r < 0 && errno != EINTR ? errno : 0;
}

bool retry(int err) {
  // A timeout (to look at the stop flag) or a signal.
  return err == EINTR || err == EAGAIN || err == EWOULDBLOCK;
}

class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) == 0) {
      (void)::fcntl(fds_[1], F_SETPIPE_SZ, kPipeBytes);  // a hint; the default works too
    } else {
      error_ = errno;
      fds_[0] = fds_[1] = -1;
    }
  }
  ~Pipe() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return fds_[0] >= 0; }
  int error() const { return error_; }
  int out() const { return fds_[0]; }
  int in() const { return fds_[1]; }

 private:
  int fds_[2];
  int error_ = 0;
};

// The empty pipe of this thread's uploads. A lane serves one copy at a time,
// and a pipe kept for the next spares a small upload the four calls that
// make, size and close one. One that may still hold bytes is dropped.
std::unique_ptr<Pipe>& this_thread_pipe() {
  thread_local std::unique_ptr<Pipe> pipe;
  if (!pipe || !pipe->ok()) pipe = std::make_unique<Pipe>();
  return pipe;
}

// Moves `n` bytes from the pipe into the file at `at`. A file system that
// cannot take spliced data gets them through `buf` instead, and so does a
// file opened for appending (splice refuses it), written without offsets.
int drain_into_file(const Pipe& pipe, const File& into, loff_t& at, std::size_t n,
                    std::vector<char>& buf) {
  const int file = into.native();
  if (into.appends() && buf.empty()) buf.resize(kBufferBytes);
  while (n > 0) {
    if (buf.empty()) {
      const ssize_t m = ::splice(pipe.out(), nullptr, file, &at, n, SPLICE_F_MOVE);
      if (m > 0) {
        n -= static_cast<std::size_t>(m);
        continue;
      }
      if (m < 0 && errno == EINTR) continue;
      if (m == 0 || errno != EINVAL) return m == 0 ? EIO : errno;
      buf.resize(kBufferBytes);
    }
    const ssize_t got = ::read(pipe.out(), buf.data(), std::min(buf.size(), n));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0 ? EIO : errno;
    for (ssize_t done = 0; done < got;) {
      const auto left = static_cast<std::size_t>(got - done);
      const ssize_t w = into.appends() ? ::write(file, buf.data() + done, left)
                                       : ::pwrite(file, buf.data() + done, left, at);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w == 0 ? EIO : errno;
      done += w;
      at += w;
    }
    n -= static_cast<std::size_t>(got);
  }
  return 0;
}

// Takes received bytes to the disk while the upload goes on, a step at a
// time: each step starts the writeback of what came in since the last one,
// then waits for the step before it and drops its pages from the cache. An
// upload so holds at most two steps of cache however large it is, and leaves
// the rest of the machine's cache alone. It also reuses the pages it frees
// instead of taking fresh ones: on a virtual machine whose host takes freed
// memory back, each fresh page costs a fault, and a 1 GiB upload that
// followed another process's took up to twice as long.
class Writeback {
 public:
  Writeback(int file, std::uint64_t offset, std::uint64_t step)
      : file_(file), step_(step), started_(offset), dropped_(offset) {}

  // 0, or the OS error code of a write that failed on its way to the disk.
  int wrote_up_to(std::uint64_t end) {
    if (end - started_ < step_) return 0;
    if (const int err = sync_range(file_, started_, end - started_, SYNC_FILE_RANGE_WRITE)) {
      return err;
    }
    if (started_ > dropped_) {
      const std::uint64_t len = started_ - dropped_;
      if (const int err = sync_range(
              file_, dropped_, len,
              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)) {
        return err;
      }
      (void)::posix_fadvise(file_, static_cast<off_t>(dropped_), static_cast<off_t>(len),
                            POSIX_FADV_DONTNEED);
      dropped_ = started_;
    }
    started_ = end;
    return 0;
  }

 private:
  int file_;
  std::uint64_t step_;
  std::uint64_t started_;  // writeback started below this
  std::uint64_t dropped_;  // written and dropped below this
};

}  // namespace

bool bulk_copy_available() {
  return true;
}

BulkCopyResult send_file_blocking(NativeSocket socket, const File& file, std::uint64_t offset,
                                  bool full_segments, const std::atomic<bool>& stop,
                                  BulkCounter* counted) {
  ignore_broken_pipe_signal();
  BulkCopyResult out;
  // Non-blocking, with the thread waiting for room in between: a blocking
  // send returns only once all it asked for went out, which for a slow client
  // is seconds in which neither the count nor a stop moves.
  if (const int err = make_non_blocking(socket)) {
    out.error = err;
    out.socket_error = true;
    return out;
  }
  (void)::posix_fadvise(file.native(), 0, 0, POSIX_FADV_SEQUENTIAL);
  if (full_segments) send_full_segments(socket, true);
  off_t at = static_cast<off_t>(offset);
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) {
      out.stopped = true;
      return out;
    }
    const ssize_t n = ::sendfile(socket, file.native(), &at, kSendPiece);
    if (n > 0) {
      out.bytes += static_cast<std::uint64_t>(n);
      add_count(counted, static_cast<std::uint64_t>(n));
    } else if (n == 0) {
      if (full_segments) send_full_segments(socket, false);
      return out;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (const int err = wait_for_room(socket)) {
        out.error = err;
        out.socket_error = true;
        return out;
      }
    } else if (errno != EINTR) {
      out.error = errno;
      out.socket_error = is_connection_lost_error(out.error);
      return out;
    }
  }
}

BulkCopyResult receive_into_file_blocking(NativeSocket socket, const File& file,
                                          std::uint64_t offset, std::uint64_t writeback_step,
                                          const std::atomic<bool>& stop, BulkCounter* counted) {
  BulkCopyResult out;
  std::unique_ptr<Pipe>& held = this_thread_pipe();
  const Pipe& pipe = *held;
  if (!pipe.ok()) {
    out.error = pipe.error();
    return out;
  }
  if (const int err = make_blocking(socket, SO_RCVTIMEO)) {
    out.error = err;
    out.socket_error = true;
    return out;
  }
  loff_t at = static_cast<loff_t>(offset);
  Writeback writeback(file.native(), offset, writeback_step);
  std::vector<char> buf;
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) {
      out.stopped = true;
      return out;
    }
    const ssize_t n = ::splice(socket, nullptr, pipe.in(), nullptr, kPipeBytes, SPLICE_F_MOVE);
    if (n == 0) return out;  // the peer ended the data
    if (n < 0) {
      if (retry(errno)) continue;
      out.error = errno;
      out.socket_error = true;
      return out;
    }
    add_count(counted, static_cast<std::uint64_t>(n));
    if (const int err = drain_into_file(pipe, file, at, static_cast<std::size_t>(n), buf)) {
      held.reset();  // what the file did not take is still in it
      out.error = err;
      out.bytes = static_cast<std::uint64_t>(at) - offset;
      return out;
    }
    out.bytes += static_cast<std::uint64_t>(n);
    if (const int err = writeback.wrote_up_to(static_cast<std::uint64_t>(at))) {
      out.error = err;
      return out;
    }
  }
}

void close_socket(NativeSocket socket, bool in_order) {
  if (in_order) {
    (void)::shutdown(socket, SHUT_WR);
  } else {
    const linger reset{1, 0};
    (void)::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  ::close(socket);
}

}  // namespace tovask::platform
