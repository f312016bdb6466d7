/*
 * Collects a server's parts and settings, checks them in build(), and runs the accept loop of the
 * control port. listen() parses the address and runs serve() on a strand of its own; serve()
 * binds, subscribes to the shutdown request, announces the port, accepts until told to stop, then
 * drains the sessions. Each admitted connection becomes a session on its own strand, entered in a
 * set shared with the live view and with drain(). A shutdown request may come from any thread: it
 * is posted to the server's strand, where it closes the acceptor and so ends the loop.
 */
#include "engine/server.hpp"

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <charconv>
#include <mutex>
#include <string_view>

#include "engine/address_text.hpp"
#include "engine/context.hpp"
#include "engine/session.hpp"
#include "engine/session_set.hpp"
#include "platform/sockets.hpp"

namespace tovask::ftp::engine {

struct ServerBuilder::Parts {
  EngineContext ctx;
  ShutdownSubscribe shutdown;
  std::function<void(std::uint16_t)> on_listening;
  std::vector<asio::any_io_executor> session_executors;
  std::shared_ptr<LiveSessions> live;
};

// Greeting and passive range get defaults here; the user-detail provider has none, so build()
// fails until one is set.
ServerBuilder::ServerBuilder(StorageFactory storage, std::shared_ptr<Authenticator> authenticator)
    : parts_(std::make_shared<Parts>()) {
  parts_->ctx.storage_factory = std::move(storage);
  parts_->ctx.authenticator = std::move(authenticator);
  parts_->ctx.greeting = "Welcome";
  parts_->ctx.passive_first = 49152;
  parts_->ctx.passive_last = 65535;
}

ServerBuilder& ServerBuilder::greeting(std::string text) {
  parts_->ctx.greeting = std::move(text);
  return *this;
}

ServerBuilder& ServerBuilder::user_detail_provider(std::shared_ptr<UserDetailProvider> provider) {
  parts_->ctx.user_details = std::move(provider);
  return *this;
}

ServerBuilder& ServerBuilder::passive_ports(std::uint16_t first, std::uint16_t last) {
  parts_->ctx.passive_first = first;
  parts_->ctx.passive_last = last;
  return *this;
}

ServerBuilder& ServerBuilder::session_executors(std::vector<asio::any_io_executor> executors) {
  parts_->session_executors = std::move(executors);
  return *this;
}

ServerBuilder& ServerBuilder::data_listener(std::shared_ptr<DataListener> listener) {
  parts_->ctx.data_listener = std::move(listener);
  return *this;
}

ServerBuilder& ServerBuilder::presence_listener(std::shared_ptr<PresenceListener> listener) {
  parts_->ctx.presence_listener = std::move(listener);
  return *this;
}

ServerBuilder& ServerBuilder::logger(std::shared_ptr<LogSink> sink) {
  parts_->ctx.logger = Logger(std::move(sink));
  return *this;
}

ServerBuilder& ServerBuilder::shutdown_indicator(ShutdownSubscribe subscribe) {
  parts_->shutdown = std::move(subscribe);
  return *this;
}

ServerBuilder& ServerBuilder::settings(EngineSettings settings) {
  parts_->ctx.settings = settings;
  return *this;
}

ServerBuilder& ServerBuilder::live_sessions(std::shared_ptr<LiveSessions> view) {
  parts_->live = std::move(view);
  return *this;
}

ServerBuilder& ServerBuilder::on_listening(std::function<void(std::uint16_t port)> callback) {
  parts_->on_listening = std::move(callback);
  return *this;
}

namespace {

using asio::ip::tcp;

// Turns a connection over a limit away before any other work: a short reply
// written without waiting (a fresh socket's buffer takes it), then the close.
void turn_away(tcp::socket& socket) {
  static constexpr std::string_view kTooMany = "421 Too many connections\r\n";
  asio::error_code ignored;
  // Without this a full send buffer could block the thread that runs the accept loop. Errors are
  // ignored, since the connection is dropped either way.
  socket.non_blocking(true, ignored);
  socket.write_some(asio::buffer(kTooMany), ignored);
  socket.close(ignored);
}

Result<tcp::endpoint> parse_listen_address(const std::string& text) {
  // The last colon separates the port, so an IPv6 host keeps its own: "[::1]:2121" gives "[::1]"
  // and "2121".
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return Error(fmt::format("invalid listen address {}", text));
  std::string host = text.substr(0, colon);
  std::string port_text = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The whole text must be a number: "21x" stops before its end and is refused. The limit is
  // checked before the cast, which would turn 70000 into 4464.
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() ||
      port > 65535) {
    return Error(fmt::format("invalid listen address {}", text));
  }
  asio::error_code aec;
  auto address = asio::ip::make_address(host, aec);
  if (aec) return Error(fmt::format("invalid listen address {}", text), Error(aec.message()));
  return tcp::endpoint(address, static_cast<std::uint16_t>(port));
}

// Where a shutdown request is posted while the server listens.
struct ShutdownLink {
  // Guards strand, which the request callback reads on its caller's thread while serve() may be
  // clearing it.
  std::mutex mu;
  std::optional<asio::strand<asio::any_io_executor>> strand;
};

class ServerImpl final : public Server, public std::enable_shared_from_this<ServerImpl> {
 public:
  ServerImpl(std::shared_ptr<const EngineContext> ctx, ShutdownSubscribe shutdown,
             std::function<void(std::uint16_t)> on_listening,
             std::vector<asio::any_io_executor> session_executors,
             std::shared_ptr<LiveSessions> live)
      : ctx_(std::move(ctx)),
        subscribe_(std::move(shutdown)),
        on_listening_(std::move(on_listening)),
        session_executors_(std::move(session_executors)),
        live_(std::move(live)) {}

  asio::awaitable<Status> listen(std::string address) override;

 private:
  asio::awaitable<Status> serve(tcp::endpoint endpoint, const std::string& address);
  asio::awaitable<void> accept_loop(tcp::acceptor& acceptor);
  asio::awaitable<Status> drain();
  void request_shutdown();

  std::shared_ptr<const EngineContext> ctx_;
  ShutdownSubscribe subscribe_;
  std::function<void(std::uint16_t)> on_listening_;
  std::vector<asio::any_io_executor> session_executors_;
  std::size_t next_executor_ = 0;
  std::shared_ptr<SessionSet> sessions_ = std::make_shared<SessionSet>();
  std::shared_ptr<LiveSessions> live_;

  // Touched only on strand_ while listen runs.
  std::optional<asio::strand<asio::any_io_executor>> strand_;
  tcp::acceptor* acceptor_ = nullptr;
  bool shutting_down_ = false;
};

asio::awaitable<Status> ServerImpl::listen(std::string address) {
  auto endpoint = parse_listen_address(address);
  if (!endpoint) co_return endpoint.error();
  auto base = co_await asio::this_coro::executor;
  strand_.emplace(asio::make_strand(base));
  // Served on the server's strand, so that shutdown requests and the accept
  // loop never run at the same time.
  Status result = co_await asio::co_spawn(*strand_, serve(*endpoint, address), asio::use_awaitable);
  strand_.reset();
  co_return result;
}

// address refers to the parameter of listen(), which stays alive because listen() is suspended
// until serve() ends.
asio::awaitable<Status> ServerImpl::serve(tcp::endpoint endpoint, const std::string& address) {
  auto self = shared_from_this();
  tcp::acceptor acceptor(*strand_);
  asio::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec && platform::reuse_address_when_listening()) {
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  }
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    co_return Error(fmt::format("cannot listen on {}", address), Error(ec.message()));
  }
  // Lets request_shutdown() close the acceptor, which lives in this coroutine's frame; the pointer
  // is cleared as soon as the loop ends.
  acceptor_ = &acceptor;
  ctx_->logger.log(fmt::format("Listening on {}", address));
  auto link = std::make_shared<ShutdownLink>();
  link->strand = *strand_;
  if (subscribe_) {
    // A weak pointer, so that a callback kept by the subscriber does not keep the server alive.
    std::weak_ptr<ServerImpl> weak = shared_from_this();
    subscribe_([weak, link] {
      // Held across the post, so that serve() cannot clear the strand between the test and its
      // use. post() does not run the handler inline, so the shutdown work happens outside this
      // lock.
      std::lock_guard lock(link->mu);
      if (!link->strand) return;
      asio::post(*link->strand, [weak] {
        if (auto self = weak.lock()) self->request_shutdown();
      });
    });
  }
  if (live_) live_->attach(sessions_);
  // Announced only once a shutdown request can reach the server.
  if (on_listening_) on_listening_(acceptor.local_endpoint(ec).port());
  co_await accept_loop(acceptor);
  acceptor_ = nullptr;
  Status result = co_await drain();
  if (live_) live_->detach();
  // The request callback may outlive the runtime; it must not keep its strand.
  std::lock_guard lock(link->mu);
  link->strand.reset();
  co_return result;
}

asio::awaitable<void> ServerImpl::accept_loop(tcp::acceptor& acceptor) {
  // The executor under the server's strand: a session that took the strand itself would run in
  // turn with the accept loop.
  const auto base = strand_->get_inner_executor();
  while (!shutting_down_) {
    auto home = base;
    if (!session_executors_.empty()) {
      // Round robin: with three executors, accepts go to 0, 1, 2, 0. A failed or turned-away
      // connection uses its turn too.
      home = session_executors_[next_executor_++ % session_executors_.size()];
    }
    asio::error_code ec;
    // The socket is born on a strand of its own, so its handlers do not overlap even when several
    // threads run the executor.
    tcp::socket socket = co_await acceptor.async_accept(
        asio::make_strand(home), asio::redirect_error(asio::use_awaitable, ec));
    // A connection may have arrived together with the shutdown request; it is dropped, as the
    // socket closes when it goes out of scope.
    if (shutting_down_) break;
    if (ec == asio::error::operation_aborted) break;
    if (ec) {
      // Out of descriptors and similar: wait a little instead of spinning.
      ctx_->logger.log("Accepting a connection failed", {{"error", ec.message()}});
      // A shutdown request does not cut this pause short; the loop condition sees it afterwards,
      // about 50 ms later at most.
      asio::steady_timer pause(*strand_, std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    asio::error_code peer_ec;
    auto peer = socket.remote_endpoint(peer_ec);
    if (peer_ec) continue;  // the client is already gone
    if (!sessions_->admit(peer.address(), ctx_->settings)) {
      turn_away(socket);
      continue;
    }
    ctx_->logger.log(fmt::format("Incoming control connection from {}", endpoint_text(peer)));
    auto session = std::make_shared<FtpSession>(std::move(socket), ctx_, sessions_);
    // Added before it starts, so that no session begins to run without being in the set that
    // drain() shuts down and waits for.
    sessions_->add(session, peer.address(), session->source());
    session->start();
  }
}

void ServerImpl::request_shutdown() {
  if (shutting_down_) return;
  shutting_down_ = true;
  ctx_->logger.log("Shutting down");
  if (acceptor_ != nullptr) {
    asio::error_code ignored;
    // Closing ends the pending accept with operation_aborted; without it the loop would sit there
    // until the next client came.
    acceptor_->close(ignored);
  }
}

// Runs after the accept loop, so no new session can join meanwhile. Sessions still open at the
// deadline make listen() return an error, and the server stops waiting for them.
asio::awaitable<Status> ServerImpl::drain() {
  ctx_->quarantine->close_all();
  for (auto& session : sessions_->snapshot()) session->shutdown();
  auto deadline = std::chrono::steady_clock::now() + ctx_->settings.shutdown_grace;
  asio::steady_timer tick(*strand_);
  asio::error_code ignored;
  // Sessions may end on other executors, so their number is polled every 5 ms. It is tested before
  // the deadline: with none open, even a grace of 0 succeeds.
  while (sessions_->size() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      co_return Error(fmt::format("shutdown grace period expired with {} sessions still open",
                                  sessions_->size()));
    }
    tick.expires_after(std::chrono::milliseconds(5));
    co_await tick.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  ctx_->logger.log("Server stopped");
  co_return Ok{};
}

}  // namespace

// Leaves the builder as it was: the context is copied and only the copy gets the run-time parts. A
// second build() thus makes a server with its own quarantine, free ports and budget, though both
// share the authenticator and listeners.
Result<std::shared_ptr<Server>> ServerBuilder::build() {
  const EngineContext& ctx = parts_->ctx;
  if (!ctx.storage_factory) return Error("no storage back-end given");
  if (!ctx.authenticator) return Error("no authenticator given");
  if (!ctx.user_details) return Error("no user-detail provider given");
  if (auto range = check_passive_range(ctx.passive_first, ctx.passive_last); !range) {
    return range.error();
  }
  if (ctx.settings.idle_timeout.count() <= 0) return Error("idle timeout must be positive");
  EngineContext run_ctx = ctx;
  run_ctx.quarantine = std::make_shared<PortQuarantine>(ctx.settings.passive_quarantine);
  run_ctx.passive_ports =
      std::make_shared<PassivePorts>(ctx.passive_first, ctx.passive_last, run_ctx.quarantine);
  run_ctx.passive_budget =
      std::make_shared<PassiveBudget>(ctx.settings.max_passive_ports_per_client);
  // Shared read-only by the server and its sessions from here on.
  auto shared_ctx = std::make_shared<const EngineContext>(std::move(run_ctx));
  return std::shared_ptr<Server>(std::make_shared<ServerImpl>(
      shared_ctx, parts_->shutdown, parts_->on_listening, parts_->session_executors, parts_->live));
}

}  // namespace tovask::ftp::engine
