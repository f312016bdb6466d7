/*
 * Builds, updates and tears down the window's state. init_app_state creates the activity channel
 * and the defaults; after that the window calls drain_activity to turn events from the server
 * thread into status and log lines, and refresh_sessions to copy the live sessions. The server
 * thread reaches the state only through that channel and the shared live object.
 */
#include "app/app_state.hpp"

#include <fmt/format.h>

#include "app/build_settings.hpp"
#include "app/lifecycle.hpp"
#include "base/constants.hpp"
#include "platform/defaults.hpp"

namespace tovask {

const char* status_badge_text(ServerStatus s) {
  switch (s) {
    case ServerStatus::Starting:
      return "Başlatılıyor";
    case ServerStatus::Running:
      return "Çalışıyor";
    case ServerStatus::Stopped:
      return "Durdu";
    case ServerStatus::Error:
      return "Hata";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

AppState::~AppState() {
  // Runs while the members still exist, as stop_server joins the thread and then writes to the
  // log.
  stop_server(*this);
}

ServerConfig default_server_config() {
  ServerConfig c;
  c.bind_ip = DEFAULT_BIND_IP;
  c.port = std::to_string(DEFAULT_PORT);
  c.root_dir = platform::default_root();
  c.users.push_back({DEFAULT_USER, build_settings::default_user_password, DEFAULT_USER, true});
  return c;
}

void init_app_state(AppState& app, std::optional<void*> native_window,
                    std::vector<ListenInterface> interfaces) {
  app.native_window = native_window;
  app.interfaces = std::move(interfaces);
  // Replaces the channel, so this must come before start_server, which gives the thread a copy of
  // activity_tx.
  auto [tx, rx] = make_activity_channel();
  app.activity_tx = std::move(tx);
  app.activity_rx = std::move(rx);
  app.status = ServerStatus::Stopped;
  app.status_text = "Hazır";
  app.config = default_server_config();
  app.maximize_frames = 0;
  push_log(app, fmt::format("{} {} sürümü açıldı.", APP_TITLE, platform::PLATFORM_NAME));
  push_log(app, fmt::format("Varsayılan başlangıç: {}:{}", DEFAULT_BIND_IP, DEFAULT_PORT));
  push_log(app,
           fmt::format("Pasif port aralığı sabit: {}-{}", PASSIVE_PORT_FIRST, PASSIVE_PORT_LAST));
}

void refresh_sessions(AppState& app) {
  app.sessions = app.live->snapshot();
  // One time stamp serves both the session copy and the rate sample, so byte counts and times
  // belong together.
  app.sessions_taken = std::chrono::steady_clock::now();
  app.rates.sample(app.sessions_taken, app.sessions);
}

void drain_activity(AppState& app) {
  while (auto event = app.activity_rx.try_receive()) {
    switch (event->kind) {
      case ActivityEvent::Kind::Log:
        push_log(app, event->text);
        break;
      case ActivityEvent::Kind::Running:
        app.status = ServerStatus::Running;
        app.status_text = event->text;
        push_log(app, event->text);
        break;
      // The finished thread stays in app.server; the next stop_server joins it.
      case ActivityEvent::Kind::Failed:
        app.status = ServerStatus::Error;
        app.status_text = event->text;
        push_log(app, "HATA: " + event->text);
        break;
    }
  }
}

}  // namespace tovask
