#include "session/fuzz_server.hpp"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/log.hpp"
#include "engine/server.hpp"
#include "engine/storage.hpp"
#include "session/accounts.hpp"

namespace tovask::fuzz {

namespace engine = ftp::engine;

namespace {

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "session fuzz: %s\n", why.c_str());
  std::abort();
}

engine::EngineSettings short_settings() {
  using std::chrono::milliseconds;
  engine::EngineSettings s;
  s.idle_timeout = milliseconds(200);
  s.login_grace = milliseconds(200);
  s.line_timeout = milliseconds(100);
  s.passive_accept_timeout = milliseconds(50);
  s.passive_quarantine = milliseconds(50);
  s.transfer_command_timeout = milliseconds(50);
  // Between the client's short and long stalls (timing.hpp).
  s.data_stall_timeout = milliseconds(100);
  s.failed_login_delay = milliseconds(1);
  s.shutdown_grace = milliseconds(2000);
  s.site_md5 = engine::SiteMd5::All;
  return s;
}

// The record the server writes for each control connection it takes in.
constexpr std::string_view kIncomingRecord = "Incoming control connection from ";

}  // namespace

// What the server tells: when it listens, whether listening failed or how
// it stopped, how many sessions began and ended and which commands failed
// inside (from the log records).
struct FuzzServer::Records final : engine::LogSink {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::uint16_t> port;
  std::optional<std::string> stopped;  // listen's result: "" for a clean stop
  std::function<void()> request_stop;  // the server's, once it listens
  std::size_t started = 0;
  std::size_t ended = 0;
  std::vector<std::string> failures;  // the errors of "Internal failure" records
  bool show = false;                  // the records go to stderr too

  void log(const engine::LogRecord& record, const engine::KeyValues& pairs) override {
    std::lock_guard lock(mu);
    if (show) {
      std::string line = "server: " + record.message;
      for (const auto& [k, v] : pairs) line += " " + k + "=" + v;
      for (const auto& [k, v] : record.pairs) line += " " + k + "=" + v;
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (record.message.starts_with(kIncomingRecord)) ++started;
    if (record.message == engine::kSessionEndRecord) ++ended;
    // The session's record of a command that threw (session.cpp).
    if (record.message == "Internal failure") {
      std::string error = "(no error given)";
      for (const auto& [k, v] : record.pairs) {
        if (k == "error") error = v;
      }
      failures.push_back(std::move(error));
    }
    cv.notify_all();
  }
};

FuzzServer::FuzzServer(const Tree& tree, bool show_log)
    : tree_(tree), records_(std::make_shared<Records>()) {
  records_->show = show_log;
  // Two threads, as the runtime may run a server with several.
  for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  start();
}

void FuzzServer::start() {
  {
    std::lock_guard lock(records_->mu);
    records_->port.reset();
    records_->stopped.reset();
    records_->request_stop = nullptr;
  }
  const AccountsHandle accounts = fuzz_accounts(tree_);
  auto records = records_;
  engine::ServerBuilder builder(engine::filesystem_storage(tree_.root()), accounts.authenticator);
  builder.greeting("Fuzz FTP")
      .user_detail_provider(accounts.details)
      .passive_ports(kPassiveFirst, kPassiveLast)
      .logger(records)
      .settings(short_settings())
      .live_sessions(live_)
      .shutdown_indicator([records](std::function<void()> request) {
        std::lock_guard lock(records->mu);
        records->request_stop = std::move(request);
      })
      .on_listening([records](std::uint16_t port) {
        std::lock_guard lock(records->mu);
        records->port = port;
        records->cv.notify_all();
      });
  auto server = builder.build();
  if (!server) fail("cannot build the server: " + server.error().text());
  asio::co_spawn(
      io_,
      [server = *server, records]() -> asio::awaitable<void> {
        Status st = co_await server->listen("127.0.0.1:0");
        std::lock_guard lock(records->mu);
        records->stopped = st ? std::string() : st.error().text();
        records->cv.notify_all();
      },
      asio::detached);
  std::unique_lock lock(records_->mu);
  records_->cv.wait_for(lock, std::chrono::seconds(10),
                        [&] { return records_->port || records_->stopped; });
  if (!records_->port) fail("the server did not start: " + records_->stopped.value_or("no reason"));
  // Given before the port is announced (server.cpp); a stop depends on it.
  if (!records_->request_stop) fail("the server took no stop request");
  port_ = *records_->port;
}

std::vector<std::string> FuzzServer::take_internal_failures() {
  std::lock_guard lock(records_->mu);
  return std::exchange(records_->failures, {});
}

bool FuzzServer::wait_sessions_ended(std::size_t greeted, std::chrono::milliseconds limit) {
  std::unique_lock lock(records_->mu);
  return records_->cv.wait_for(
      lock, limit, [&] { return records_->ended >= std::max(greeted, records_->started); });
}

bool FuzzServer::cut_off(const std::string& address) const {
  for (const auto& session : live_->snapshot()) {
    if (session.address == address) return live_->cut_off(session.id);
  }
  return false;
}

void FuzzServer::request_stop() {
  std::function<void()> request;
  {
    std::lock_guard lock(records_->mu);
    // The server takes one request; a second stop of an input has nothing to do.
    request = std::exchange(records_->request_stop, nullptr);
  }
  if (request) request();
}

std::string FuzzServer::finish_stop(std::chrono::milliseconds limit) {
  std::string why;
  {
    std::unique_lock lock(records_->mu);
    if (!records_->cv.wait_for(lock, limit, [&] { return records_->stopped.has_value(); })) {
      return "the server did not stop within " + std::to_string(limit.count()) + " ms";
    }
    why = *records_->stopped;
  }
  start();
  return why;
}

}  // namespace tovask::fuzz
