#include "platform/window.hpp"

namespace tovask::platform {

bool show_maximized(void*) {
  return false;
}

}  // namespace tovask::platform
