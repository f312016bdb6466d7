#include <sys/wait.h>

#include <thread>

#include "platform/open_url.hpp"
#include "platform/posix/child_posix.hpp"

namespace tovask::platform {

void open_url(const std::string& url) {
  // start_child keeps the listening sockets from the browser, which may
  // outlive the server: the port would stay taken after a stop.
  const auto pid = start_child("xdg-open", {url}, {});
  if (!pid) return;
  // xdg-open may wait for the browser; reap it off the window thread.
  std::thread([pid = *pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace tovask::platform
