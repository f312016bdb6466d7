#pragma once
#include <string>

namespace tovask::platform {

// Asks a Win32 window to show itself maximized and reports whether it now is
// (ShowWindow with SW_SHOWMAXIMIZED, then IsZoomed). Elsewhere there is no such
// handle: always false.
bool show_maximized(void* native_window);

// Shows `text` in a message box titled `title` and waits until it is closed,
// where a window program's standard error is out of the user's sight
// (Windows). Elsewhere nothing is shown.
void show_error_box(const std::string& title, const std::string& text);

}  // namespace tovask::platform
