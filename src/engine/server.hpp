#pragma once
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "engine/auth.hpp"
#include "engine/events.hpp"
#include "engine/live_view.hpp"
#include "engine/log.hpp"

namespace tovask::ftp::engine {

class Storage;
// Called whenever the engine needs a storage back-end (once per session). An
// error means the root folder cannot be opened.
using StorageFactory = std::function<Result<std::unique_ptr<Storage>>()>;

enum class SiteMd5 { None, Accounts, All };  // Accounts: all but "anonymous" and "ftp"

// Engine settings with the defaults the product uses; tests shorten the times.
// Every limit against a hostile or careless client is here.
struct EngineSettings {
  // A logged-in session that sends nothing this long is closed.
  std::chrono::milliseconds idle_timeout{600'000};
  // A connection must log in this long after it was accepted, or it is closed
  // as an idle one is: waiting connections cannot hold the server.
  std::chrono::milliseconds login_grace{60'000};
  std::chrono::milliseconds passive_accept_timeout{15'000};
  // How long a passive port whose client never came stays bound, so that a
  // late client is reset instead of reaching the next session given the port
  // (unless the range has no other port for another address).
  std::chrono::milliseconds passive_quarantine{60'000};
  std::chrono::milliseconds transfer_command_timeout{300'000};
  // A transfer in which no byte moves this long ends with 426: a client that
  // neither reads nor sends must not hold its session for ever.
  std::chrono::milliseconds data_stall_timeout{300'000};
  std::chrono::milliseconds shutdown_grace{1'000};
  // A command line must be finished this long after its first byte.
  std::chrono::milliseconds line_timeout{60'000};
  // Every failed PASS waits this long for its reply: guessing costs time.
  std::chrono::milliseconds failed_login_delay{1'000};
  // Control connections served at once, in all and from one client address
  // (see client_key); more are answered 421 and closed.
  std::size_t max_connections = 1000;
  std::size_t max_connections_per_ip = 50;
  // Connections not yet logged in: from the soft limit on, a new one is
  // turned away at a chance that rises linearly to certain at the cap, so
  // that a flood of them cannot lock out a user who logs in promptly.
  std::size_t max_unauthenticated = 200;
  std::size_t unauthenticated_soft_limit = 100;
  // The draw in [0, 1) that decides over such a connection; empty is the
  // system's secure random source. Tests give their own.
  std::function<double()> admission_draw;
  // Passive ports that one client address holds at once, in all its sessions:
  // those waiting for their data connection and those in quarantine.
  std::size_t max_passive_ports_per_client = 7;
  SiteMd5 site_md5 = SiteMd5::Accounts;
};

// Subscribes the engine to a one-shot shutdown request: the function receives a
// callback that it must call (from any thread, at most once) to ask for shutdown.
using ShutdownSubscribe = std::function<void(std::function<void()> request_shutdown)>;

class Server;

class ServerBuilder {
 public:
  ServerBuilder(StorageFactory storage, std::shared_ptr<Authenticator> authenticator);
  ServerBuilder& greeting(std::string text);
  ServerBuilder& user_detail_provider(std::shared_ptr<UserDetailProvider> provider);
  ServerBuilder& passive_ports(std::uint16_t first, std::uint16_t last);
  ServerBuilder& data_listener(std::shared_ptr<DataListener> listener);
  ServerBuilder& presence_listener(std::shared_ptr<PresenceListener> listener);
  ServerBuilder& logger(std::shared_ptr<LogSink> sink);
  ServerBuilder& shutdown_indicator(ShutdownSubscribe subscribe);
  ServerBuilder& settings(EngineSettings settings);
  // Where sessions run, in turn: each session and its data connections stay
  // on one of them. A runtime of one single-threaded scheduler per worker
  // passes one each, so that a session's steps never hop between threads;
  // without them sessions share the listening coroutine's executor.
  ServerBuilder& session_executors(std::vector<asio::any_io_executor> executors);
  // Shows the server's sessions while it serves, and lets them be cut off.
  ServerBuilder& live_sessions(std::shared_ptr<LiveSessions> view);
  // Called once the control port is bound, with its number (useful with port 0).
  ServerBuilder& on_listening(std::function<void(std::uint16_t port)> callback);
  // Fails on settings the engine cannot serve (for example a passive range of
  // all 65536 ports, or a missing user-detail provider).
  Result<std::shared_ptr<Server>> build();

 private:
  struct Parts;
  std::shared_ptr<Parts> parts_;
};

class Server {
 public:
  virtual ~Server() = default;
  // Binds "{address}:{port}", serves on the calling coroutine's executor (any
  // number of threads may run its io_context; sessions go to the session
  // executors when given) until shutdown, then returns.
  // Errors: an unparsable address, a failed bind, the shutdown grace expiring.
  virtual asio::awaitable<Status> listen(std::string address) = 0;
};

}  // namespace tovask::ftp::engine
