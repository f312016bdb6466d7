/*
 * Carries out one run of the FTP service as a coroutine. The settings, the users and the notifiers
 * go into a builder, the built server is announced, and the coroutine then waits in listen until
 * serving ends. Progress goes out through the activity sender, while a failure comes back as the
 * returned status and skips the closing line.
 */
#include "server/ftp_server.hpp"

#include <fmt/format.h>

#include "activity/ui_notifier.hpp"
#include "engine/storage.hpp"
#include "net/listen_addresses.hpp"
#include "server/config_users.hpp"

namespace tovask {

// The first address is the bound one as configured; the one in the link goes through display_host
// and may differ.
std::string running_message(const ValidatedConfig& config) {
  return fmt::format("Sunucu aktif. {}:{} dinleniyor. Erişim örneği: ftp://{}:{}", config.bind_ip,
                     config.port, display_host(config.bind_ip), config.port);
}

asio::awaitable<Status> run_ftp_server(ActivitySender tx, ValidatedConfig config,
                                       ShutdownReceiver shutdown, FtpRunOptions options) {
  // Shared by the three notifiers, so that they work on one set of trace sources.
  auto trace_sources = std::make_shared<TraceSources>();
  auto log_sink = std::make_shared<UiNotifier>(tx, trace_sources);
  auto data_listener = std::make_shared<UiNotifier>(tx, trace_sources);
  auto presence_listener = std::make_shared<UiNotifier>(tx, trace_sources);
  auto users = build_users_map(config.users);
  std::string listen = fmt::format("{}:{}", config.bind_ip, config.port);
  std::string running = running_message(config);

  ftp::engine::ServerBuilder builder(ftp::engine::filesystem_storage(config.root_dir),
                                     std::make_shared<ConfigAuthenticator>(users));
  builder.greeting(fmt::format("{} hazır", APP_TITLE))
      .user_detail_provider(std::make_shared<ConfigUserProvider>(users))
      .passive_ports(options.passive_first, options.passive_last)
      .data_listener(data_listener)
      .presence_listener(presence_listener)
      .logger(log_sink)
      .settings(options.engine)
      .session_executors(std::move(options.session_executors))
      .live_sessions(options.live)
      .shutdown_indicator([shutdown](std::function<void()> request) mutable {
        // The engine hands in its own stop request, which is registered here with the shutdown
        // signal.
        shutdown.on_resolved(std::move(request));
      });
  auto server = builder.build();
  if (!server) co_return Error("FTP sunucusu oluşturulamadı", server.error());

  // Sent before the socket is opened, so a bind failure still follows it.
  tx.send(ActivityEvent::running(std::move(running)));
  // Suspends for as long as the server runs. The parameters are held by value in the coroutine's
  // frame, so they outlive this wait.
  Status served = co_await (*server)->listen(listen);
  if (!served) co_return Error("FTP sunucusu dinlemeye başlayamadı", served.error());
  tx.send(ActivityEvent::log("Sunucu kapandı."));
  co_return Ok{};
}

}  // namespace tovask
