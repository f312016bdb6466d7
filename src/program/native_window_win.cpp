/*
 * Hands out the Win32 HWND that GLFW holds for a window, as an untyped pointer.
 */
#include "program/native_window.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

namespace tovask::program {

std::optional<void*> native_window(GLFWwindow* window) {
  return static_cast<void*>(glfwGetWin32Window(window));
}

}  // namespace tovask::program
