#pragma once

namespace tovask::platform {

// Asks a Win32 window to show itself maximized and reports whether it now is
// (ShowWindow with SW_SHOWMAXIMIZED, then IsZoomed). Elsewhere there is no such
// handle: always false.
bool show_maximized(void* native_window);

}  // namespace tovask::platform
