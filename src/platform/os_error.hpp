#pragma once
#include <string>
#include <system_error>

namespace tovask::platform {

// The code of the last failed system call (errno, or GetLastError on Windows).
int last_os_error();

// "{system message} (os error {code})".
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& ec);

}  // namespace tovask::platform
