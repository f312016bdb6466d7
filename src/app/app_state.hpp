#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "activity/activity_log.hpp"
#include "activity/channel.hpp"
#include "app/live_rates.hpp"
#include "base/config.hpp"
#include "base/shutdown_signal.hpp"
#include "engine/live_view.hpp"
#include "net/listen_addresses.hpp"

namespace tovask {

enum class ServerStatus { Starting = 0, Running = 1, Stopped = 2, Error = 3 };

const char* status_badge_text(ServerStatus s);

// The running server thread and the way to ask it to stop.
struct ServerHandle {
  std::thread thread;
  ShutdownSender shutdown;
};

// Everything the window owns. Window thread only.
struct AppState {
  std::optional<void*> native_window;  // the Win32 window handle, when there is one
  ActivitySender activity_tx;
  ServerStatus status = ServerStatus::Stopped;
  std::string status_text = "Hazır";
  ActivityReceiver activity_rx;
  ActivityLog log;
  ServerConfig config;
  std::vector<ListenInterface> interfaces;
  std::optional<ServerHandle> server;
  // The sessions of the running server, taken once per frame, and their rates.
  std::shared_ptr<ftp::engine::LiveSessions> live = std::make_shared<ftp::engine::LiveSessions>();
  std::vector<ftp::engine::SessionView> sessions;
  std::chrono::steady_clock::time_point sessions_taken;
  LiveRates rates;
  std::uint8_t maximize_frames = 0;

  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  // Stops the server before anything else is released.
  ~AppState();
};

// The settings of a fresh launch, with the default user.
ServerConfig default_server_config();

// Fills a new state with its defaults and the three opening lines: every step of
// the application's creation that does not need the window or the server.
void init_app_state(AppState& app, std::optional<void*> native_window,
                    std::vector<ListenInterface> interfaces);

// Applies every pending activity event, in order, without waiting.
void drain_activity(AppState& app);

// Takes this frame's view of the sessions and samples their rates.
void refresh_sessions(AppState& app);

inline void push_log(AppState& app, std::string_view text) {
  push_log(app.log, text);
}

}  // namespace tovask
