#pragma once
#include <chrono>
#include <memory>
#include <optional>

#include "app/app_state.hpp"
#include "base/error.hpp"

namespace tovask::ui {

// What the per-frame logic needs of the window shell.
class WindowShell {
 public:
  virtual ~WindowShell() = default;
  // Whether the window is maximized; empty when the shell cannot tell.
  virtual std::optional<bool> maximized() const = 0;
  virtual void maximize() = 0;
  // Asks for the next frame no later than `delay` from now.
  virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
};

struct CreationContext {
  std::optional<void*> native_window;  // the Win32 handle, when the window is one
};

// Theme, listen addresses, defaults, opening lines, first maximize attempt and
// the first start of the server. An error when that start fails.
Result<std::unique_ptr<AppState>> create_app(const CreationContext& context);

// Maximizes a Win32 window directly; false without one.
bool try_show_maximized(AppState& app);

// One step of the maximize routine of the first 120 frames.
void maximize_step(AppState& app, WindowShell& shell);

// Everything before drawing, once per frame.
void frame_logic(AppState& app, WindowShell& shell);

inline constexpr std::uint8_t MAXIMIZE_FRAMES = 120;
inline constexpr std::chrono::milliseconds REPAINT_INTERVAL{200};

}  // namespace tovask::ui
