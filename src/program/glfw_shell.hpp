#pragma once
#include <chrono>

#include "ui/create_app.hpp"

struct GLFWwindow;

namespace tovask::ui {

// The GLFW window as the per-frame logic sees it, and the wait between frames.
class GlfwShell final : public WindowShell {
 public:
  explicit GlfwShell(GLFWwindow* window);
  std::optional<bool> maximized() const override;
  void maximize() override;
  void request_repaint_after(std::chrono::milliseconds delay) override;

  // Sleeps until input arrives or the requested repaint is due. After input a
  // few frames follow at once, since ImGui settles hover and popups over
  // several frames.
  void wait_for_next_frame();

 private:
  using Clock = std::chrono::steady_clock;
  GLFWwindow* window_;
  Clock::time_point next_repaint_;
  int quick_frames_ = 0;
};

}  // namespace tovask::ui
