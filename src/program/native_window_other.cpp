/*
 * Gives no handle for any window, so the result is an empty optional.
 */
#include "program/native_window.hpp"

namespace tovask::program {

std::optional<void*> native_window(GLFWwindow*) {
  return std::nullopt;
}

}  // namespace tovask::program
