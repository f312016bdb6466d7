/*
 * Builds the application state and runs the steps that come before drawing in each frame.
 * Maximizing is tried once at creation and then again from frame to frame until it succeeds or the
 * frame limit is reached.
 */
#include "ui/create_app.hpp"

#include "app/lifecycle.hpp"
#include "net/listen_addresses.hpp"
#include "platform/window.hpp"
#include "ui/theme.hpp"

namespace tovask::ui {

Result<std::unique_ptr<AppState>> create_app(const CreationContext& context) {
  apply_theme();
  auto app = std::make_unique<AppState>();
  std::vector<ListenInterface> interfaces = discover_listen_addresses();
  init_app_state(*app, context.native_window, std::move(interfaces));
  try_show_maximized(*app);
  Status started = start_server(*app, true);
  // Dropping the state runs stop_server, which finds no server thread.
  if (!started) return started.error();
  return app;
}

bool try_show_maximized(AppState& app) {
  if (!app.native_window) return false;
  return platform::show_maximized(*app.native_window);
}

void maximize_step(AppState& app, WindowShell& shell) {
  // A success jumps straight to the limit and ends the routine. Counting from 0 without a native
  // handle, the 120th call reaches it.
  if (app.maximize_frames < MAXIMIZE_FRAMES) {
    if (try_show_maximized(app))
      app.maximize_frames = MAXIMIZE_FRAMES;
    else
      ++app.maximize_frames;
  }
  const bool finished = app.maximize_frames >= MAXIMIZE_FRAMES;
  // A shell that cannot tell counts as not maximized and is asked again.
  if (!finished && !shell.maximized().value_or(false)) shell.maximize();
}

void frame_logic(AppState& app, WindowShell& shell) {
  maximize_step(app, shell);
  drain_activity(app);
  refresh_sessions(app);
  shell.request_repaint_after(REPAINT_INTERVAL);
}

}  // namespace tovask::ui
