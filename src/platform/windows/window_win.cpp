#include <windows.h>

#include "platform/window.hpp"

namespace tovask::platform {

bool show_maximized(void* native_window) {
  HWND hwnd = static_cast<HWND>(native_window);
  ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  return IsZoomed(hwnd) != 0;
}

}  // namespace tovask::platform
