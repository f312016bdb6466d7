#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/open_url.hpp"

extern char** environ;

namespace tovask::platform {

void open_url(const std::string& url) {
  std::string program = "xdg-open";
  std::string arg = url;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return;
  // xdg-open may wait for the browser; reap it off the window thread.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace tovask::platform
