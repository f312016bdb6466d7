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
  // The browser may outlive the server: it must not inherit the listening
  // sockets, or the port would stay taken after a stop.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  // xdg-open may wait for the browser; reap it off the window thread.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace tovask::platform
