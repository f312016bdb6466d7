#pragma once
#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "activity/channel.hpp"
#include "base/config.hpp"
#include "base/constants.hpp"
#include "base/error.hpp"
#include "base/shutdown_signal.hpp"
#include "engine/server.hpp"

namespace tovask {

// What a run may change for tests; the product uses the defaults.
struct FtpRunOptions {
  std::uint16_t passive_first = PASSIVE_PORT_FIRST;
  std::uint16_t passive_last = PASSIVE_PORT_LAST;
  ftp::engine::EngineSettings engine;  // idle 600 s, passive only, SITE MD5 for accounts
  // Where sessions run, in turn (see ServerBuilder::session_executors).
  std::vector<asio::any_io_executor> session_executors;
  // Shows the run's sessions while it serves (the window, the runner).
  std::shared_ptr<ftp::engine::LiveSessions> live;
};

// "Sunucu aktif. {bind}:{port} dinleniyor. Erişim örneği: ftp://{host}:{port}"
std::string running_message(const ValidatedConfig& config);

// One run of the FTP service: builds the engine from the validated settings,
// reports Running, serves until `shutdown` resolves, reports "Sunucu kapandı.".
asio::awaitable<Status> run_ftp_server(ActivitySender tx, ValidatedConfig config,
                                       ShutdownReceiver shutdown, FtpRunOptions options = {});

}  // namespace tovask
