#pragma once
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "ui/test_hook.hpp"

namespace tovask::ui::testing {

using hook::Item;

// A headless window: one ImGui context over a shared font atlas, a fresh
// AppState with the default settings, and the items of the last frame.
class Window : public ::testing::Test {
 protected:
  Window();
  ~Window() override;

  // One frame of draw_main_window at the current size and mouse state.
  void frame();
  // One frame that draws `body` in a plain window covering the display.
  void frame(const std::function<void()>& body);
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void resize(float width, float height = 900);
  // Moves there, presses and releases the left button over three frames.
  void click(const Item& item);
  void click(ImVec2 at);
  void wheel(ImVec2 at, float amount);

  // Items of the last frame.
  const Item* find(const std::string& kind, const std::string& name, int nth = 0) const;
  const Item& get(const std::string& kind, const std::string& name, int nth = 0) const;
  std::vector<Item> all(const std::string& kind) const;
  std::vector<std::string> names(const std::string& kind) const;
  // Text of the labels lying inside `outer`, in drawing order.
  std::vector<std::string> labels_in(const Item& outer) const;

  AppState app;
  hook::Recorder recorder;
  ImGuiContext* context = nullptr;
};

inline float height(const Item& i) {
  return i.max.y - i.min.y;
}
inline ImVec2 centre(const Item& i) {
  return ImVec2((i.min.x + i.max.x) / 2, (i.min.y + i.max.y) / 2);
}

}  // namespace tovask::ui::testing
