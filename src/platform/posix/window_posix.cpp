/*
 * Stands in for window functions on POSIX, where they do nothing.
 */
#include "platform/window.hpp"

namespace tovask::platform {

bool show_maximized(void*) {
  return false;
}

void show_error_box(const std::string&, const std::string&) {}

}  // namespace tovask::platform
