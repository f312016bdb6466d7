// Clock, error texts, defaults and thread names on POSIX systems.
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.hpp"
#include "platform/defaults.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/thread_name.hpp"

namespace tovask::platform {

std::tm local_calendar_time(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

std::tm os_utc_calendar_time(std::time_t t) {
  std::tm out{};
  gmtime_r(&t, &out);
  return out;
}

// Call this right after the failure, since later library calls may overwrite errno.
int last_os_error() {
  return errno;
}

std::string os_error_text(int code) {
  char buf[256];
  // The GNU variant may return a static string instead of filling buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  // Code 2 gives "No such file or directory (os error 2)" in the default locale.
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  // Both categories carry errno values here; other categories number their errors themselves and
  // must supply their own text.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

const char* const PLATFORM_NAME = "Linux";

std::string default_root() {
  const char* home = std::getenv("HOME");
  // Without a home folder the result is relative, so it depends on the working directory.
  if (home == nullptr || *home == '\0') return "Tovask";
  return join_path(PathStyle::Posix, home, "Tovask");
}

void set_current_thread_name(const std::string& name) {
  // Linux allows 15 bytes plus the terminator and rejects a longer name outright, so it is cut
  // first.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace tovask::platform
