// Starting other programs. This process changes two things that a child
// would otherwise inherit: it ignores SIGPIPE (send_file) and raises its
// open-file limit (raise_open_file_limit). A browser or a shell started with
// SIGPIPE ignored never dies of a closed pipe, and one started with a raised
// limit may trip over descriptors that select() cannot take; so every child
// is started here, and put back first.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/posix/child_posix.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace tovask::platform {

namespace {

// The soft open-file limit as it was before raise_open_file_limit changed it.
struct StartLimit {
  std::mutex mutex;
  bool raised = false;
  rlim_t soft = 0;
};
StartLimit g_start_limit;

// The limit a child gets: ours, with the soft limit this process started with.
std::optional<rlimit> child_file_limit() {
  std::lock_guard lock(g_start_limit.mutex);
  rlimit limit{};
  if (!g_start_limit.raised || getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  limit.rlim_cur = std::min(g_start_limit.soft, limit.rlim_max);
  return limit;
}

// The search is done here, before the fork, since the child may only make
// async-signal-safe calls and execvp is not one everywhere.
std::optional<std::string> find_program(const std::string& program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = dirs.substr(start, end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// Everything the child needs, prepared before the fork.
struct ChildPlan {
  const char* path;
  char* const* argv;
  ChildStdio stdio;
  std::optional<rlimit> limit;
  int highest_fd;  // for closing descriptors where close_range is missing
  int report;      // close-on-exec pipe for the errno of a failed start
};

bool put_at(int fd, int target) {
  // dup2 onto itself would keep the close-on-exec flag.
  if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
  return dup2(fd, target) == target;
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void become_child(const ChildPlan& plan) {
  // Handlers are reset by exec anyway; ignored signals are not. SIGKILL,
  // SIGSTOP and the C library's own signals refuse, which is fine.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &default_action, nullptr);
  if (plan.limit) setrlimit(RLIMIT_NOFILE, &*plan.limit);

  bool ok = true;
  if (plan.stdio.null_input) {
    const int fd = open("/dev/null", O_RDONLY);
    ok = fd >= 0 && put_at(fd, 0);
    if (fd > 0) close(fd);
  }
  if (ok && plan.stdio.out >= 0) ok = put_at(plan.stdio.out, 1);
  if (ok && plan.stdio.err >= 0) ok = put_at(plan.stdio.err, 2);
  if (ok) {
    // Listening sockets and files must not outlive this process in the child.
    if (close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd <= plan.highest_fd; ++fd)
        if (fd != plan.report) close(fd);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(plan.path, plan.argv, environ);
  }
  const int error = errno;
  (void)!write(plan.report, &error, sizeof error);
  _exit(127);
}

int highest_fd() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur > INT_MAX) return 1 << 20;
  return static_cast<int>(limit.rlim_cur) - 1;
}

}  // namespace

std::optional<pid_t> start_child(const std::string& program, const std::vector<std::string>& args,
                                 const ChildStdio& stdio) {
  const std::optional<std::string> path = find_program(program);
  if (!path) return std::nullopt;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::nullopt;
  if (report[1] < 3) {
    // Above the standard descriptors, which the child replaces.
    const int moved = fcntl(report[1], F_DUPFD_CLOEXEC, 3);
    close(report[1]);
    report[1] = moved;
  }
  const ChildPlan plan{path->c_str(),      argv.data(),  stdio,
                       child_file_limit(), highest_fd(), report[1]};

  // All signals stay blocked in the child until its dispositions are reset,
  // so that none of this process's handlers runs there.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = report[1] >= 0 ? fork() : -1;
  if (pid == 0) become_child(plan);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (report[1] >= 0) close(report[1]);

  int child_error = 0;
  ssize_t n = 0;
  if (pid > 0) {
    // Closed without a word when the exec succeeded.
    do n = read(report[0], &child_error, sizeof child_error);
    while (n < 0 && errno == EINTR);
  }
  close(report[0]);
  if (pid < 0) return std::nullopt;
  if (n > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
  }
  return pid;
}

void raise_open_file_limit() {
  std::lock_guard lock(g_start_limit.mutex);
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  const rlim_t before = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  // Failing leaves the old limit, which still works, only lower.
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  g_start_limit.raised = true;
  g_start_limit.soft = before;
}

}  // namespace tovask::platform
