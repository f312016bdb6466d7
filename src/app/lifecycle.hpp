#pragma once
#include <memory>

#include "activity/channel.hpp"
#include "app/app_state.hpp"
#include "base/config.hpp"
#include "base/error.hpp"
#include "base/shutdown_signal.hpp"
#include "engine/live_view.hpp"

namespace tovask {

// Validates the settings, stops the previous server and starts a new server
// thread. A rejected configuration leaves a running server running.
Status start_server(AppState& app, bool initial);

// Signals the server thread and waits for it without a time limit.
void stop_server(AppState& app);

// The action of the "Uygula ve Yeniden Başlat" and "Başlat" buttons.
void apply_and_restart(AppState& app);

// Body of the server thread; `live` shows its sessions while it serves.
void server_thread_main(ActivitySender tx, ValidatedConfig config, ShutdownReceiver shutdown,
                        std::shared_ptr<ftp::engine::LiveSessions> live = nullptr);

}  // namespace tovask
