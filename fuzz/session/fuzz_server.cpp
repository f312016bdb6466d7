#include "session/fuzz_server.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/auth.hpp"
#include "engine/log.hpp"
#include "engine/server.hpp"
#include "engine/storage.hpp"

namespace tovask::fuzz {

namespace engine = ftp::engine;

namespace {

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "session fuzz: %s\n", why.c_str());
  std::abort();
}

struct Account {
  std::string name;
  std::optional<std::string> password;  // none: any password will do
  std::string home;
};

class Accounts final : public engine::Authenticator, public engine::UserDetailProvider {
 public:
  explicit Accounts(std::vector<Account> accounts) : accounts_(std::move(accounts)) {}

  std::variant<std::string, engine::AuthError> authenticate(
      std::string_view username, const engine::Credentials& creds) override {
    const Account* a = find(username);
    if (a == nullptr) return engine::AuthError{engine::AuthError::Kind::BadUsername, {}};
    if (a->password && creds.password != a->password) {
      return engine::AuthError{engine::AuthError::Kind::BadPassword, {}};
    }
    return a->name;
  }
  std::string name() const override { return "fuzz accounts"; }

  std::variant<std::shared_ptr<const engine::UserDetail>, engine::UserNotFound> provide_user_detail(
      std::string_view login) override {
    const Account* a = find(login);
    if (a == nullptr) return engine::UserNotFound{std::string(login)};
    return std::make_shared<const User>(*a);
  }

 private:
  class User final : public engine::UserDetail {
   public:
    explicit User(Account a) : a_(std::move(a)) {}
    std::string text() const override { return a_.name; }
    std::optional<std::string> home() const override { return a_.home; }
    bool account_enabled() const override { return true; }

   private:
    Account a_;
  };

  const Account* find(std::string_view name) const {
    for (const auto& a : accounts_) {
      if (a.name == name) return &a;
    }
    return nullptr;
  }

  std::vector<Account> accounts_;
};

engine::EngineSettings short_settings() {
  using std::chrono::milliseconds;
  engine::EngineSettings s;
  s.idle_timeout = milliseconds(200);
  s.login_grace = milliseconds(200);
  s.line_timeout = milliseconds(100);
  s.passive_accept_timeout = milliseconds(50);
  s.passive_quarantine = milliseconds(50);
  s.transfer_command_timeout = milliseconds(50);
  s.failed_login_delay = milliseconds(1);
  s.shutdown_grace = milliseconds(2000);
  s.site_md5 = engine::SiteMd5::All;
  return s;
}

}  // namespace

// What the server tells: when it listens, whether listening failed, how many
// sessions ended and which commands failed inside (from the log records).
struct FuzzServer::Records final : engine::LogSink {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::uint16_t> port;
  std::optional<std::string> stopped;  // listen's result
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

FuzzServer::FuzzServer(const Tree& tree, bool show_log) : records_(std::make_shared<Records>()) {
  records_->show = show_log;
  auto accounts = std::make_shared<Accounts>(std::vector<Account>{
      {kUser, kPassword, tree.user_home()},
      // An easy second login, confined to a folder inside the first one's.
      {"anonymous", std::nullopt, tree.user_home() + "/docs"},
  });
  auto records = records_;
  engine::ServerBuilder builder(engine::filesystem_storage(tree.root()), accounts);
  builder.greeting("Fuzz FTP")
      .user_detail_provider(accounts)
      .passive_ports(kPassiveFirst, kPassiveLast)
      .logger(records)
      .settings(short_settings())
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
  // Two threads, as the runtime may run a server with several.
  for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  std::unique_lock lock(records_->mu);
  records_->cv.wait_for(lock, std::chrono::seconds(10),
                        [&] { return records_->port || records_->stopped; });
  if (!records_->port) fail("the server did not start: " + records_->stopped.value_or("no reason"));
  port_ = *records_->port;
}

std::vector<std::string> FuzzServer::take_internal_failures() {
  std::lock_guard lock(records_->mu);
  return std::exchange(records_->failures, {});
}

bool FuzzServer::wait_sessions_ended(std::size_t sessions, std::chrono::milliseconds limit) {
  std::unique_lock lock(records_->mu);
  return records_->cv.wait_for(lock, limit, [&] { return records_->ended >= sessions; });
}

}  // namespace tovask::fuzz
