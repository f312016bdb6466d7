#include "engine/passive.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <numeric>
#include <random>
#include <vector>

#include "engine/address_text.hpp"
#include "engine/client_key.hpp"
#include "platform/random.hpp"
#include "platform/sockets.hpp"

namespace tovask::ftp::engine {

namespace {

using asio::ip::tcp;

// How long a held port waits after a failed accept other than a late client
// (out of descriptors and the like), as the control port's accept loop does:
// such an accept fails at once for as long as the cause lasts.
constexpr std::chrono::milliseconds kAcceptRetryPause{50};

// A socket of the family of `ip`, with address reuse where the system wants
// it for listening.
std::error_code open_socket(tcp::acceptor& acceptor, const asio::ip::address& ip) {
  std::error_code ec;
  acceptor.open(ip.is_v6() ? tcp::v6() : tcp::v4(), ec);
  if (!ec && platform::reuse_address_when_listening()) {
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  }
  return ec;
}

std::error_code listen_on(tcp::acceptor& acceptor, const asio::ip::address& ip,
                          std::uint16_t port) {
  std::error_code ec;
  acceptor.bind(tcp::endpoint(ip, port), ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  return ec;
}

// A reset tells a client at once that no transfer is coming.
void reset(tcp::socket& socket) {
  std::error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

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

PassivePorts::Lease& PassivePorts::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    reset();
    ports_ = std::move(other.ports_);
    port_ = other.port_;
  }
  return *this;
}

void PassivePorts::Lease::reset() {
  if (auto ports = std::move(ports_)) ports->give_back(port_);
}

PassivePorts::PassivePorts(std::uint16_t first, std::uint16_t last,
                           std::shared_ptr<PortQuarantine> quarantine)
    : first_(first), last_(last), quarantine_(std::move(quarantine)) {
  if (!check_passive_range(first, last)) return;
  std::vector<std::uint16_t> ports(std::size_t{last} - first + 1);
  std::iota(ports.begin(), ports.end(), first);
  // In a random order at first, so that the first draws spread over the range.
  std::shuffle(ports.begin(), ports.end(), std::mt19937_64(platform::secure_random_u64()));
  free_.assign(ports.begin(), ports.end());
}

Result<PassiveListener> PassivePorts::open(const asio::any_io_executor& executor,
                                           const asio::ip::address& local_ip,
                                           const asio::ip::address& peer,
                                           PassiveBudget::Ticket ticket) {
  if (auto range = check_passive_range(first_, last_); !range) return range.error();
  // A mapped address is reached over IPv4; an IPv4 socket avoids depending on
  // the dual-stack default of the OS.
  const asio::ip::address ip = unmapped(local_ip);
  const asio::ip::address client = client_key(peer);
  std::error_code last_error;
  for (int attempt = 0; attempt < kPassiveBindAttempts; ++attempt) {
    tcp::acceptor acceptor(executor);
    if (auto ec = open_socket(acceptor, ip)) {
      return Error("cannot create a passive socket", Error(ec.message()));
    }
    Lease lease = draw();
    if (!lease) lease = quarantine_->take_back(client);
    if (!lease) {
      return Error(fmt::format("every passive port of {}-{} is held for a client", first_, last_));
    }
    const std::uint16_t port = lease.port();
    last_error = listen_on(acceptor, ip, port);
    if (!last_error) {
      return PassiveListener(std::move(acceptor), port,
                             PortClaim{std::move(lease), std::move(ticket), client});
    }
    // Another program has bound it: the port goes behind the free ones.
  }
  return Error(fmt::format("no passive port of {}-{} could be bound in {} attempts", first_, last_,
                           kPassiveBindAttempts),
               Error(last_error.message()));
}

PassivePorts::Lease PassivePorts::draw() {
  std::lock_guard lock(mu_);
  if (free_.empty()) return {};
  // At random, for a port that cannot be guessed; among the older half, so
  // that a port given up is not given again soon.
  const std::size_t older_half = (free_.size() + 1) / 2;
  const auto at =
      free_.begin() + static_cast<std::ptrdiff_t>(platform::secure_random_u32() % older_half);
  const std::uint16_t port = *at;
  free_.erase(at);
  return Lease(shared_from_this(), port);
}

void PassivePorts::give_back(std::uint16_t port) {
  std::lock_guard lock(mu_);
  free_.push_back(port);
}

asio::awaitable<AcceptResult> PassiveListener::accept(asio::ip::address control_peer,
                                                      std::chrono::milliseconds timeout,
                                                      std::function<void()> on_refused) {
  // Given up before the wait began: there is nothing to cancel.
  if (closed_by_owner_) co_return AcceptResult{AcceptStatus::Closed, std::nullopt, {}};
  // One deadline for the whole wait, however many strangers come.
  asio::steady_timer timer(acceptor_.get_executor(), timeout);
  AcceptResult result;
  for (;;) {
    auto [order, accept_ec, socket, timer_ec] =
        co_await asio::experimental::make_parallel_group(
            acceptor_.async_accept(asio::experimental::deferred),
            timer.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)timer_ec;
    if (closed_by_owner_) {
      result.status = AcceptStatus::Closed;
      break;
    }
    if (order[0] == 1) {
      result.status = AcceptStatus::TimedOut;
      break;
    }
    if (accept_ec) {
      result.status = AcceptStatus::Failed;
      result.error = accept_ec;
      break;
    }
    std::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (!ec && same_ip(peer.address(), control_peer)) {
      result.status = AcceptStatus::Connected;
      result.socket.emplace(std::move(socket));
      break;
    }
    // Nothing may reach a stranger, and the port stays its client's.
    reset(socket);
    if (on_refused) on_refused();
  }
  if (result.status == AcceptStatus::Connected) let_go();
  co_return result;
}

void PassiveListener::close() {
  closed_by_owner_ = true;
  let_go();
}

void PassiveListener::give_up() {
  closed_by_owner_ = true;
  std::error_code ignored;
  acceptor_.cancel(ignored);
}

void PassiveListener::let_go() {
  std::error_code ignored;
  acceptor_.close(ignored);
  // A port in use, or freed, holds nothing back from other clients.
  claim_.ticket.reset();
  claim_.lease.reset();
}

// A held port may be taken back from any session's thread while its own
// waits run on its executor, so every use of its socket and timers is made
// under its lock: a taker closes it at once, and binds the port right after.
struct PortQuarantine::Held {
  Held(tcp::acceptor a, PortClaim c)
      : claim(std::move(c)),
        acceptor(std::move(a)),
        timer(acceptor.get_executor()),
        retry(acceptor.get_executor()) {}
  std::mutex mu;
  PortClaim claim;
  tcp::acceptor acceptor;
  asio::steady_timer timer;  // the end of the hold
  asio::steady_timer retry;  // the pause after a failed accept
};

void PortQuarantine::hold(PassiveListener listener) {
  auto held = std::make_shared<Held>(listener.take_acceptor(), listener.take_claim());
  PortClaim freed;  // let go of once the locks are released
  std::lock_guard lock(mu_);
  std::lock_guard held_lock(held->mu);
  if (closed_) {
    freed = end(*held);
    return;
  }
  std::erase_if(held_, [](const auto& w) { return w.expired(); });
  held_.push_back(held);
  held->timer.expires_after(hold_);
  held->timer.async_wait([held](std::error_code) { on_hold_end(held); });
  wait_for_late_client(held);
}

void PortQuarantine::wait_for_late_client(const std::shared_ptr<Held>& held) {
  held->acceptor.async_accept([held](std::error_code ec, tcp::socket socket) {
    on_late_client(held, ec, std::move(socket));
  });
}

void PortQuarantine::on_late_client(const std::shared_ptr<Held>& held, std::error_code ec,
                                    tcp::socket socket) {
  if (!ec) reset(socket);
  std::lock_guard lock(held->mu);
  // Ended, or taken back.
  if (!held->acceptor.is_open() || ec == asio::error::operation_aborted) return;
  if (ec) {
    pause_after_failure(held);
  } else {
    wait_for_late_client(held);
  }
}

void PortQuarantine::pause_after_failure(const std::shared_ptr<Held>& held) {
  // The port stays held through the pause: a late client still waits in
  // its backlog and must not reach whoever is given the port next.
  held->retry.expires_after(kAcceptRetryPause);
  held->retry.async_wait([held](std::error_code ec) {
    std::lock_guard lock(held->mu);
    if (!ec && held->acceptor.is_open()) wait_for_late_client(held);
  });
}

void PortQuarantine::on_hold_end(const std::shared_ptr<Held>& held) {
  PortClaim claim;
  std::lock_guard lock(held->mu);
  claim = end(*held);
}

PortClaim PortQuarantine::end(Held& held) {
  std::error_code ignored;
  held.acceptor.close(ignored);
  held.timer.cancel();
  held.retry.cancel();
  return std::move(held.claim);
}

PassivePorts::Lease PortQuarantine::take_back(const asio::ip::address& client) {
  PortClaim claim;
  {
    std::lock_guard lock(mu_);
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      auto held = it->lock();
      if (!held) continue;
      std::lock_guard held_lock(held->mu);
      if (!held->acceptor.is_open() || held->claim.client == client) continue;
      claim = end(*held);
      held_.erase(it);
      break;
    }
  }
  // Its client holds the port no more; the new listener does.
  claim.ticket.reset();
  return std::move(claim.lease);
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
  for (const auto& h : all) {
    PortClaim claim;
    std::lock_guard lock(h->mu);
    claim = end(*h);
  }
}

}  // namespace tovask::ftp::engine
