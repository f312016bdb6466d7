#pragma once
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "app/error.hpp"

namespace tovask::ftp::engine {

inline constexpr int kPassiveBindAttempts = 9;
inline constexpr std::chrono::milliseconds kPassiveAcceptTimeout{15'000};

// Whether ports first..last can be served: first <= last, and fewer than all
// 65536 ports (the count must fit in 16 bits).
bool passive_range_servable(std::uint16_t first, std::uint16_t last);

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
  static Result<PassiveListener> open(const asio::any_io_executor& executor,
                                      const asio::ip::address& local_ip, std::uint16_t first,
                                      std::uint16_t last);

  std::uint16_t port() const { return port_; }

  // Accepts one connection within `timeout`. Its peer IP must equal
  // `control_peer` (the IP of the control connection), else it is closed at
  // once. Whatever the outcome, the listener is closed afterwards: one PASV,
  // one data connection. Run it on the listener's executor, and keep the
  // listener in place (not moved) until it returns.
  asio::awaitable<AcceptResult> accept(asio::ip::address control_peer,
                                       std::chrono::milliseconds timeout = kPassiveAcceptTimeout);

  // Ends a pending accept() with AcceptStatus::Closed, or frees the port.
  // Call it on the listener's executor.
  void close();
  bool is_open() const { return acceptor_.is_open(); }

 private:
  PassiveListener(asio::ip::tcp::acceptor acceptor, std::uint16_t port)
      : acceptor_(std::move(acceptor)), port_(port) {}

  asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  bool closed_by_owner_ = false;
};

}  // namespace tovask::ftp::engine
