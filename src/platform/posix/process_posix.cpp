/*
 * Runs a program to its end and collects its output and exit code. start_child hands the write
 * ends of two pipes to the child, read_both drains the read ends, and only then is the child
 * reaped, since waiting first could block forever on a full pipe.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/child_posix.hpp"
#include "platform/process.hpp"

namespace tovask::platform {

namespace {

struct Pipe {
  int fd[2] = {-1, -1};
  bool open() { return pipe2(fd, O_CLOEXEC) == 0; }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void close_end(int i) {
    if (fd[i] >= 0) close(fd[i]);
    fd[i] = -1;
  }
};

// Reads both pipes until they close, so that neither side can fill up and stall.
bool read_both(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buf[4096];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, since a hang-up or error may come without POLLIN.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so a finished pipe drops out while the other goes on.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return true;
}

}  // namespace

std::optional<ProcessResult> run_program(const std::string& program,
                                         const std::vector<std::string>& args) {
  Pipe out, err;
  if (!out.open() || !err.open()) return std::nullopt;
  const auto pid =
      start_child(program, args, {.null_input = true, .out = out.fd[1], .err = err.fd[1]});
  if (!pid) return std::nullopt;
  // While this process held a write end, the pipes would never report their end and read_both
  // would not return.
  out.close_end(1);
  err.close_end(1);

  ProcessResult result;
  bool read_ok = read_both(out.fd[0], err.fd[0], result.out, result.err);
  int status = 0;
  while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!read_ok) return std::nullopt;
  // A child killed by a signal has no exit code and reports -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace tovask::platform
