/*
 * Starts, stops and restarts the server thread and contains that thread's body. start_server
 * validates the settings, ends the old server and launches server_thread_main, which prepares the
 * folders and then runs the FTP server on a pool of Asio contexts until it finishes. The window
 * side talks to the thread through the shutdown signal and by joining it; the thread answers with
 * activity events and the shared live sessions. Status fields of the app are changed only on the
 * window's side.
 */
#include "app/lifecycle.hpp"

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "app/validation.hpp"
#include "net/listen_addresses.hpp"
#include "platform/memory.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/thread_name.hpp"
#include "server/ftp_server.hpp"

namespace tovask {

Status start_server(AppState& app, bool initial) {
  auto validated = validate_config(app.config);
  if (!validated) return validated.error();
  const ValidatedConfig& config = *validated;

  // Joins the old thread, so the old server has ended before the new one can ask for the same
  // address. Nothing happens on a first start.
  stop_server(app);
  auto [shutdown_tx, shutdown_rx] = make_shutdown_signal();
  std::string name = fmt::format("tovask-ftp-{}-{}", config.bind_ip, config.port);
  std::thread thread;
  try {
    // Everything is captured by value: the window may edit app.config while the server runs, and
    // the thread must not read it. Only the object behind live is shared. The lambda is mutable
    // because it moves its captures on.
    thread = std::thread([tx = app.activity_tx, config, rx = std::move(shutdown_rx), name,
                          live = app.live]() mutable {
      platform::set_current_thread_name(name);
      server_thread_main(std::move(tx), std::move(config), std::move(rx), std::move(live));
    });
  } catch (const std::system_error& e) {
    return Error("sunucu iş parçacığı başlatılamadı", Error(platform::os_error_text(e.code())));
  }

  std::string address = fmt::format("{}:{}", config.bind_ip, config.port);
  std::string host = display_host(config.bind_ip);
  app.status = ServerStatus::Starting;
  app.status_text = "Başlatılıyor: " + address;
  push_log(app, fmt::format("{}: {}",
                            initial ? "Varsayılan sunucu açılıyor" : "Sunucu yeniden başlatılıyor",
                            address));
  push_log(app, fmt::format("Örnek bağlantı: ftp://{}:{}", host, config.port));
  // From here on stop_server can find and join the thread.
  app.server = ServerHandle{std::move(thread), std::move(shutdown_tx)};
  return Ok{};
}

void stop_server(AppState& app) {
  if (!app.server) return;
  // Taken out of app first, so app.server is already empty during the wait. The signal must go out
  // before the join, which otherwise would have nothing to end it.
  ServerHandle handle = std::move(*app.server);
  app.server.reset();
  handle.shutdown.send();
  // How the thread ended does not matter here; a failure was already reported.
  if (handle.thread.joinable()) handle.thread.join();
  push_log(app, "Sunucu durduruldu.");
  app.status = ServerStatus::Stopped;
  app.status_text = "Sunucu durdu";
}

void apply_and_restart(AppState& app) {
  // On success start_server has set the status itself; only a failure is shown here.
  if (auto st = start_server(app, false); !st) {
    std::string text = st.error().text();
    app.status = ServerStatus::Error;
    app.status_text = text;
    push_log(app, "HATA: " + text);
  }
}

namespace {

// Runs one FTP server on a fresh runtime with one worker per logical
// processor. Each worker runs a scheduler of its own and the server hands
// each session to one of them in turn, so a session's steps never wait for
// another thread to wake up; the first one also runs the server itself.
Status run_on_runtime(const ActivitySender& tx, ValidatedConfig config, ShutdownReceiver shutdown,
                      std::shared_ptr<ftp::engine::LiveSessions> live) {
  using Guard = asio::executor_work_guard<asio::io_context::executor_type>;
  // hardware_concurrency may return 0 when the count is unknown; one worker is the minimum.
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<Guard> keep_running;
  FtpRunOptions options;
  options.live = std::move(live);
  try {
    for (unsigned i = 0; i < workers; ++i) {
      // The hint 1 matches the single thread that runs each context.
      contexts.push_back(std::make_unique<asio::io_context>(1));
      // Without a guard, run() would return at once on a context that has no session yet.
      keep_running.push_back(asio::make_work_guard(*contexts.back()));
      options.session_executors.push_back(contexts.back()->get_executor());
    }
  } catch (const std::exception& e) {
    return Error("Asio çalışma zamanı kurulamadı", Error(e.what()));
  }
  std::promise<Status> result;
  auto done = result.get_future();
  // This only queues the coroutine; it starts when the first pool thread calls run(). The handler
  // turns a standard exception into an Error, so that done.get() yields a Status. It may hold
  // result by reference because the pool is joined before this function returns.
  asio::co_spawn(*contexts.front(),
                 run_ftp_server(tx, std::move(config), std::move(shutdown), std::move(options)),
                 [&result](std::exception_ptr ex, Status st) {
                   if (ex) {
                     try {
                       std::rethrow_exception(ex);
                     } catch (const std::exception& e) {
                       st = Error(e.what());
                     }
                   }
                   result.set_value(std::move(st));
                 });
  auto stop_all = [&] {
    keep_running.clear();
    for (auto& io : contexts) io->stop();
  };
  std::vector<std::thread> pool;
  try {
    // Each thread refers to its element of contexts, so that vector must not change from here
    // until the joins.
    for (auto& io : contexts) pool.emplace_back([&io] { io->run(); });
  } catch (const std::system_error& e) {
    // Threads that did start must be joined before the pool is destroyed, since destroying a
    // joinable std::thread ends the process.
    stop_all();
    for (auto& t : pool) t.join();
    return Error("Asio çalışma zamanı kurulamadı", Error(platform::os_error_text(e.code())));
  }
  // Blocks the server thread until the coroutine has finished. Then the guards are dropped and the
  // contexts stopped, which lets each run() return.
  Status st = done.get();
  stop_all();
  for (auto& t : pool) t.join();
  return st;
}

}  // namespace

void server_thread_main(ActivitySender tx, ValidatedConfig config, ShutdownReceiver shutdown,
                        std::shared_ptr<ftp::engine::LiveSessions> live) {
  // The server's own connection limits must be reached before the OS's.
  platform::raise_open_file_limit();
  platform::return_freed_memory_promptly();
  // Folders come first; if one can't be created, the server is not started. Either failure reaches
  // the window as a Failed event, which drain_activity turns into the Error status.
  Status st = prepare_folders(config, tx);
  if (st) st = run_on_runtime(tx, std::move(config), std::move(shutdown), std::move(live));
  if (!st) tx.send(ActivityEvent::failed(st.error().text()));
}

}  // namespace tovask
