#include "engine/passive.hpp"

#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "engine/address_text.hpp"
#include "platform/random.hpp"
#include "platform/sockets.hpp"

namespace tovask::ftp::engine {

namespace {

using asio::ip::tcp;

// How long a held port waits after a failed accept other than a late client
// (out of descriptors and the like), as the control port's accept loop does:
// such an accept fails at once for as long as the cause lasts.
constexpr std::chrono::milliseconds kAcceptRetryPause{50};

}  // namespace

Status check_passive_range(std::uint16_t first, std::uint16_t last) {
  if (first <= last && !(first == 0 && last == 65535)) return Ok{};
  return Error(fmt::format("passive port range {}-{} cannot be served", first, last));
}

std::optional<std::string> pasv_reply_text(const asio::ip::address& local_ip, std::uint16_t port) {
  const asio::ip::address ip = unmapped(local_ip);
  if (!ip.is_v4()) return std::nullopt;
  const auto b = ip.to_v4().to_bytes();
  return fmt::format("Entering Passive Mode ({},{},{},{},{},{})", b[0], b[1], b[2], b[3],
                     port / 256, port % 256);
}

std::string epsv_reply_text(std::uint16_t port) {
  return fmt::format("Entering Extended Passive Mode (|||{}|)", port);
}

bool same_ip(const asio::ip::address& a, const asio::ip::address& b) {
  return unmapped(a) == unmapped(b);
}

Result<PassiveListener> PassiveListener::open(const asio::any_io_executor& executor,
                                              const asio::ip::address& local_ip,
                                              std::uint16_t first, std::uint16_t last,
                                              PassiveBudget::Ticket ticket) {
  if (auto range = check_passive_range(first, last); !range) return range.error();
  const std::uint32_t count = std::uint32_t{last} - first + 1;
  // A mapped address is reached over IPv4; an IPv4 socket avoids depending on
  // the dual-stack default of the OS.
  const asio::ip::address ip = unmapped(local_ip);
  const tcp protocol = ip.is_v6() ? tcp::v6() : tcp::v4();
  std::error_code last_error;
  for (int attempt = 0; attempt < kPassiveBindAttempts; ++attempt) {
    const auto port = static_cast<std::uint16_t>(first + platform::secure_random_u32() % count);
    tcp::acceptor acceptor(executor);
    std::error_code ec;
    acceptor.open(protocol, ec);
    if (!ec && platform::reuse_address_when_listening()) {
      acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    }
    if (ec) return Error("cannot create a passive socket", Error(ec.message()));
    acceptor.bind(tcp::endpoint(ip, port), ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return PassiveListener(std::move(acceptor), port, std::move(ticket));
    last_error = ec;  // the port is taken: draw again
  }
  return Error(fmt::format("no passive port of {}-{} could be bound in {} attempts", first, last,
                           kPassiveBindAttempts),
               Error(last_error.message()));
}

asio::awaitable<AcceptResult> PassiveListener::accept(asio::ip::address control_peer,
                                                      std::chrono::milliseconds timeout) {
  // Given up before the wait began: there is nothing to cancel.
  if (closed_by_owner_) co_return AcceptResult{AcceptStatus::Closed, std::nullopt, {}};
  asio::steady_timer timer(acceptor_.get_executor(), timeout);
  auto [order, accept_ec, socket, timer_ec] =
      co_await asio::experimental::make_parallel_group(
          acceptor_.async_accept(asio::experimental::deferred),
          timer.async_wait(asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)timer_ec;

  AcceptResult result;
  if (closed_by_owner_) {
    result.status = AcceptStatus::Closed;
  } else if (order[0] == 1) {
    result.status = AcceptStatus::TimedOut;
  } else if (accept_ec) {
    result.status = AcceptStatus::Failed;
    result.error = accept_ec;
  } else {
    std::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec || !same_ip(peer.address(), control_peer)) {
      // Nothing may reach a stranger; the prepared connection is used up.
      socket.close(ec);
      result.status = AcceptStatus::ForeignPeer;
    } else {
      result.status = AcceptStatus::Connected;
      result.socket.emplace(std::move(socket));
    }
  }
  if (result.status == AcceptStatus::Connected) {
    std::error_code ignored;
    acceptor_.close(ignored);
    ticket_.reset();  // a port in use holds nothing back from other clients
  }
  co_return result;
}

void PassiveListener::close() {
  closed_by_owner_ = true;
  std::error_code ignored;
  acceptor_.close(ignored);
  ticket_.reset();
}

void PassiveListener::give_up() {
  closed_by_owner_ = true;
  std::error_code ignored;
  acceptor_.cancel(ignored);
}

struct PortQuarantine::Held {
  Held(tcp::acceptor a, PassiveBudget::Ticket t)
      : ticket(std::move(t)),
        acceptor(std::move(a)),
        timer(acceptor.get_executor()),
        retry(acceptor.get_executor()) {}
  PassiveBudget::Ticket ticket;
  tcp::acceptor acceptor;
  asio::steady_timer timer;  // the end of the hold
  asio::steady_timer retry;  // the pause after a failed accept
};

void PortQuarantine::hold(PassiveListener listener) {
  auto held = std::make_shared<Held>(listener.take_acceptor(), listener.take_ticket());
  {
    std::lock_guard lock(mu_);
    if (closed_) {
      std::error_code ignored;
      held->acceptor.close(ignored);
      return;
    }
    std::erase_if(held_, [](const auto& w) { return w.expired(); });
    held_.push_back(held);
  }
  held->timer.expires_after(hold_);
  auto ex = held->acceptor.get_executor();
  asio::co_spawn(ex, keep(std::move(held)), asio::detached);
}

asio::awaitable<void> PortQuarantine::keep(std::shared_ptr<Held> held) {
  while (held->acceptor.is_open()) {
    auto [order, accept_ec, socket, timer_ec] =
        co_await asio::experimental::make_parallel_group(
            held->acceptor.async_accept(asio::experimental::deferred),
            held->timer.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)timer_ec;
    if (order[0] == 1 || accept_ec == asio::error::operation_aborted) break;
    if (!accept_ec) {
      // A late client: a reset tells it that no transfer is coming.
      std::error_code ignored;
      socket.set_option(asio::socket_base::linger(true, 0), ignored);
      socket.close(ignored);
      continue;
    }
    // The port stays held through the pause: a late client still waits in
    // its backlog and must not reach whoever is given the port next.
    std::error_code ignored;
    held->retry.expires_after(kAcceptRetryPause);
    co_await held->retry.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    if (held->timer.expiry() <= std::chrono::steady_clock::now()) break;
  }
  std::error_code ignored;
  held->acceptor.close(ignored);
  held->ticket.reset();
}

void PortQuarantine::release(const std::shared_ptr<Held>& held) {
  asio::post(held->acceptor.get_executor(), [held] {
    std::error_code ignored;
    held->acceptor.close(ignored);
    held->timer.cancel();
    held->retry.cancel();
  });
}

void PortQuarantine::close_all() {
  std::vector<std::shared_ptr<Held>> all;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (const auto& w : held_) {
      if (auto h = w.lock()) all.push_back(std::move(h));
    }
    held_.clear();
  }
  for (const auto& h : all) release(h);
}

}  // namespace tovask::ftp::engine
