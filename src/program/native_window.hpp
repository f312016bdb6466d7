#pragma once
#include <optional>

struct GLFWwindow;

namespace tovask::program {

// The system's own handle of the window (HWND on Windows), for the calls that
// need it; none where the window system has no such handle to give.
std::optional<void*> native_window(GLFWwindow* window);

}  // namespace tovask::program
