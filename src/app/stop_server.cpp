#include "app/lifecycle.hpp"

namespace tovask {

void stop_server(AppState& app) {
  if (!app.server) return;
  ServerHandle handle = std::move(*app.server);
  app.server.reset();
  handle.shutdown.send();
  // How the thread ended does not matter here; a failure was already reported.
  if (handle.thread.joinable()) handle.thread.join();
  push_log(app, "Sunucu durduruldu.");
  app.status = ServerStatus::Stopped;
  app.status_text = "Sunucu durdu";
}

}  // namespace tovask
