#pragma once
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "base/error.hpp"
#include "engine/passive_budget.hpp"

namespace tovask::ftp::engine {

inline constexpr int kPassiveBindAttempts = 9;

// Whether ports first..last can be served: first <= last, and not the whole
// port space, which would include port 0 (never bindable) and leave no port
// to anything else on the machine. The error names the range.
Status check_passive_range(std::uint16_t first, std::uint16_t last);

// 227 text: "Entering Passive Mode (h1,h2,h3,h4,p1,p2)". Empty when the address
// is IPv6 and not an IPv4-mapped one: PASV cannot name it.
std::optional<std::string> pasv_reply_text(const asio::ip::address& local_ip, std::uint16_t port);
// 229 text: "Entering Extended Passive Mode (|||port|)".
std::string epsv_reply_text(std::uint16_t port);

// IP equality that sees an IPv4-mapped IPv6 address as its IPv4 address.
bool same_ip(const asio::ip::address& a, const asio::ip::address& b);

enum class AcceptStatus {
  Connected,    // `socket` is the data connection
  TimedOut,     // nobody connected in time
  ForeignPeer,  // a connection from another IP was closed unanswered
  Closed,       // close() was called (ABOR, a newer PASV, the session ending)
  Failed,       // the accept itself failed; see `error`
};

struct AcceptResult {
  AcceptStatus status = AcceptStatus::Failed;
  std::optional<asio::ip::tcp::socket> socket;
  std::error_code error;
};

// A listening passive port, ready for exactly one data connection.
class PassiveListener {
 public:
  // Draws a port from first..last (9 attempts, secure random), on a socket of
  // the family of `local_ip` with address reuse, bound to `local_ip`. The
  // error (no port bound, or no socket could be created) becomes 425.
  // `ticket` counts the port to its client until a data connection is
  // accepted or the port is freed; a quarantine takes it along.
  static Result<PassiveListener> open(const asio::any_io_executor& executor,
                                      const asio::ip::address& local_ip, std::uint16_t first,
                                      std::uint16_t last, PassiveBudget::Ticket ticket = {});

  std::uint16_t port() const { return port_; }

  // Accepts one connection within `timeout`. Its peer IP must equal
  // `control_peer` (the IP of the control connection), else it is closed at
  // once. Once a connection came the listener is closed: one PASV, one data
  // connection. Otherwise (timed out, a stranger, given up) the port stays
  // bound for the caller to close or to quarantine. Run it on the listener's
  // executor, and keep the listener in place (not moved) until it returns.
  // How long it waits is the engine's passive accept timeout (EngineSettings).
  asio::awaitable<AcceptResult> accept(asio::ip::address control_peer,
                                       std::chrono::milliseconds timeout);

  // Ends a pending accept() with AcceptStatus::Closed, or frees the port.
  // Call it on the listener's executor.
  void close();
  // Ends a pending accept() with AcceptStatus::Closed but keeps the port
  // bound, for a quarantine to hold.
  void give_up();
  bool is_open() const { return acceptor_.is_open(); }
  // The bound socket and its ticket, for a quarantine; the listener is empty
  // afterwards.
  asio::ip::tcp::acceptor take_acceptor() { return std::move(acceptor_); }
  PassiveBudget::Ticket take_ticket() { return std::move(ticket_); }

 private:
  PassiveListener(asio::ip::tcp::acceptor acceptor, std::uint16_t port,
                  PassiveBudget::Ticket ticket)
      : ticket_(std::move(ticket)), acceptor_(std::move(acceptor)), port_(port) {}

  // Declared before the socket, so that the port is closed before its ticket goes.
  PassiveBudget::Ticket ticket_;
  asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  bool closed_by_owner_ = false;
};

// Passive ports whose prepared data connection was given up before its client
// came (it expired, a newer PASV replaced it, ABOR, a stranger used it up).
// The client was told the port and may still connect late; were the port
// free, the next session given it would accept that connection, since the IP
// address is all that can be checked, and hand its file to the wrong client.
// So the port stays bound here for a while, and whoever connects is reset.
// A held port keeps the listener's ticket: it counts to its client until it
// is freed, so a client that gives ports up quickly is refused new ones
// rather than anybody's held port being let go early.
class PortQuarantine : public std::enable_shared_from_this<PortQuarantine> {
 public:
  explicit PortQuarantine(std::chrono::milliseconds hold) : hold_(hold) {}
  // Holds the bound `listener`. Call it on the listener's executor.
  void hold(PassiveListener listener);
  // The server stops: every held port is freed, and later ones at once.
  void close_all();

 private:
  struct Held;
  static asio::awaitable<void> keep(std::shared_ptr<Held> held);
  static void release(const std::shared_ptr<Held>& held);

  std::chrono::milliseconds hold_;
  std::mutex mu_;
  bool closed_ = false;
  // Oldest first. The frames of the holding coroutines own the entries, so
  // nothing of the runtime outlives it here.
  std::deque<std::weak_ptr<Held>> held_;
};

}  // namespace tovask::ftp::engine
