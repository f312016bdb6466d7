#pragma once
#include <string>
#include <system_error>

namespace tovask::platform {

// The code of the last failed system call (errno, or GetLastError on Windows).
int last_os_error();

// What a failed file or socket call means, whatever the system's own code.
enum class OsErrorClass {
  // No such file or folder, a path that cannot name one, or a name that is
  // already taken: each is a name that cannot be used as asked (550).
  NotFound,
  AccessDenied,    // refused by permissions, or the file is locked
  ConnectionLost,  // the peer reset or closed the connection
  Other,
};
OsErrorClass classify_os_error(int code);

// "{system message} (os error {code})".
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& ec);

}  // namespace tovask::platform
