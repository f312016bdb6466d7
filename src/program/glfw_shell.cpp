/*
 * Connects a GLFW window to the frame loop and decides how long the loop may sleep. The callbacks
 * only raise g_input; wait_for_next_frame turns that flag into a few frames without sleep, and
 * otherwise waits for events until next_repaint_.
 */
#include "program/glfw_shell.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>

namespace tovask::ui {

namespace {

std::atomic<bool> g_input{false};

// Installed before ImGui's backend, which chains to them.
void on_cursor(GLFWwindow*, double, double) {
  g_input = true;
}
void on_button(GLFWwindow*, int, int, int) {
  g_input = true;
}
void on_scroll(GLFWwindow*, double, double) {
  g_input = true;
}
void on_key(GLFWwindow*, int, int, int, int) {
  g_input = true;
}
void on_char(GLFWwindow*, unsigned int) {
  g_input = true;
}
void on_focus(GLFWwindow*, int) {
  g_input = true;
}
void on_enter(GLFWwindow*, int) {
  g_input = true;
}
void on_size(GLFWwindow*, int, int) {
  g_input = true;
}
void on_refresh(GLFWwindow*) {
  g_input = true;
}

// With 3, the wait that saw input is followed by three that only poll, and the fourth may sleep
// again. New input resets the count instead of adding to it.
constexpr int kFramesAfterInput = 3;

}  // namespace

GlfwShell::GlfwShell(GLFWwindow* window) : window_(window), next_repaint_(Clock::now()) {
  glfwSetCursorPosCallback(window, on_cursor);
  glfwSetMouseButtonCallback(window, on_button);
  glfwSetScrollCallback(window, on_scroll);
  glfwSetKeyCallback(window, on_key);
  glfwSetCharCallback(window, on_char);
  glfwSetWindowFocusCallback(window, on_focus);
  glfwSetCursorEnterCallback(window, on_enter);
  glfwSetFramebufferSizeCallback(window, on_size);
  glfwSetWindowRefreshCallback(window, on_refresh);
}

std::optional<bool> GlfwShell::maximized() const {
  return glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) == GLFW_TRUE;
}

void GlfwShell::maximize() {
  glfwMaximizeWindow(window_);
}

void GlfwShell::request_repaint_after(std::chrono::milliseconds delay) {
  // The latest call wins, even when it moves the repaint further away.
  next_repaint_ = Clock::now() + delay;
}

void GlfwShell::wait_for_next_frame() {
  if (quick_frames_ > 0) {
    --quick_frames_;
    glfwPollEvents();
  } else {
    const auto remaining = std::chrono::duration<double>(next_repaint_ - Clock::now()).count();
    if (remaining > 0)
      glfwWaitEventsTimeout(remaining);
    else
      glfwPollEvents();
  }
  // Read after the event calls, since the callbacks run inside them; exchange reads and clears the
  // flag in one step.
  if (g_input.exchange(false)) quick_frames_ = kFramesAfterInput;
}

}  // namespace tovask::ui
