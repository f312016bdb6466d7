#pragma once
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "base/error.hpp"
#include "engine/passive_budget.hpp"

namespace tovask::ftp::engine {

// Ports drawn for one listener before it is refused, when other programs
// have bound some of the range.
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

class PassiveListener;
class PortQuarantine;

// The passive range of one server, shared by all its sessions: which ports
// are handed out, and in which order the others came back. A port is drawn at
// random among the older half of the free ones, so that a port just given up
// is given again last: a client that comes late to it finds nobody else's
// transfer there for as long as the range allows. When no port is free, the
// quarantine gives back one held for another client (PortQuarantine::take_back).
class PassivePorts : public std::enable_shared_from_this<PassivePorts> {
 public:
  // One handed-out port. It goes with the port (the listener, then the
  // quarantine) and, destroyed or reset, puts the port behind the free ones.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease() { reset(); }
    explicit operator bool() const { return ports_ != nullptr; }
    std::uint16_t port() const { return port_; }
    void reset();

   private:
    friend class PassivePorts;
    Lease(std::shared_ptr<PassivePorts> ports, std::uint16_t port)
        : ports_(std::move(ports)), port_(port) {}

    std::shared_ptr<PassivePorts> ports_;
    std::uint16_t port_ = 0;
  };

  // Ports first..last; `quarantine` holds those given up.
  PassivePorts(std::uint16_t first, std::uint16_t last, std::shared_ptr<PortQuarantine> quarantine);

  // A listener for the client at `peer` on a drawn port, on a socket of the
  // family of `local_ip` with address reuse, bound to `local_ip`. The error
  // (no port free or bound, or no socket could be created) becomes 425.
  // `ticket` counts the port to its client until a data connection is
  // accepted or the port is freed. Any thread.
  Result<PassiveListener> open(const asio::any_io_executor& executor,
                               const asio::ip::address& local_ip, const asio::ip::address& peer,
                               PassiveBudget::Ticket ticket = {});

 private:
  // A free port, or an empty lease when none is.
  Lease draw();
  void give_back(std::uint16_t port);

  const std::uint16_t first_;
  const std::uint16_t last_;
  const std::shared_ptr<PortQuarantine> quarantine_;
  std::mutex mu_;
  std::deque<std::uint16_t> free_;  // the one free longest first
};

// What a handed-out port carries until it is freed: its place in the range
// and in its client's allowance, and whose it is.
struct PortClaim {
  PassivePorts::Lease lease;
  PassiveBudget::Ticket ticket;
  asio::ip::address client;  // client_key of the control connection's peer
};

enum class AcceptStatus {
  Connected,  // `socket` is the data connection
  TimedOut,   // nobody connected in time
  Closed,     // close() was called (ABOR, a newer PASV, the session ending)
  Failed,     // the accept itself failed; see `error`
};

struct AcceptResult {
  AcceptStatus status = AcceptStatus::Failed;
  std::optional<asio::ip::tcp::socket> socket;
  std::error_code error;
};

// A listening passive port, ready for exactly one data connection.
class PassiveListener {
 public:
  std::uint16_t port() const { return port_; }

  // Accepts one connection within `timeout`. Its peer IP must equal
  // `control_peer` (the IP of the control connection): a connection from
  // another address is reset at once, `on_refused` is told, and the wait
  // goes on to the same deadline. A stranger thus cannot spoil the transfer,
  // and uses up nothing. Once a connection came the listener is closed: one
  // PASV, one data connection. Otherwise (timed out, given up) the port
  // stays bound for the caller to close or to quarantine. Run it on the
  // listener's executor, and keep the listener in place (not moved) until it
  // returns. How long it waits is the engine's passive accept timeout
  // (EngineSettings).
  asio::awaitable<AcceptResult> accept(asio::ip::address control_peer,
                                       std::chrono::milliseconds timeout,
                                       std::function<void()> on_refused = {});

  // Ends a pending accept() with AcceptStatus::Closed, or frees the port.
  // Call it on the listener's executor.
  void close();
  // Ends a pending accept() with AcceptStatus::Closed but keeps the port
  // bound, for a quarantine to hold.
  void give_up();
  bool is_open() const { return acceptor_.is_open(); }
  // The bound socket and its claim, for a quarantine; the listener is empty
  // afterwards.
  asio::ip::tcp::acceptor take_acceptor() { return std::move(acceptor_); }
  PortClaim take_claim() { return std::move(claim_); }

 private:
  friend class PassivePorts;
  PassiveListener(asio::ip::tcp::acceptor acceptor, std::uint16_t port, PortClaim claim)
      : claim_(std::move(claim)), acceptor_(std::move(acceptor)), port_(port) {}
  void let_go();

  // Declared before the socket, so that the port is closed before its claim goes.
  PortClaim claim_;
  asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  bool closed_by_owner_ = false;
};

// Passive ports whose prepared data connection was given up before its client
// came (it expired, a newer PASV replaced it, ABOR, the session ended). The
// client was told the port and may still connect late; were the port given
// to the next session, that session would accept the connection if it came
// from the same address, since the IP address is all that can be checked,
// and hand its file to the wrong client. So the port stays bound here for a
// while, and whoever connects is reset. A held port keeps its claim: it
// counts to its client until it is freed, so a client that gives ports up
// quickly is refused new ones. Only when the range has no free port is one
// taken back early, and only for another address.
class PortQuarantine : public std::enable_shared_from_this<PortQuarantine> {
 public:
  explicit PortQuarantine(std::chrono::milliseconds hold) : hold_(hold) {}
  // Holds the bound `listener`. Call it on the listener's executor.
  void hold(PassiveListener listener);
  // Frees the port held longest of those whose client is not `client` (a
  // client_key), for a new listener: a late client from the old address
  // would be refused by that listener's address check. The port is closed
  // when this returns, and its lease comes along; an empty lease when there
  // is no such port. Any thread.
  PassivePorts::Lease take_back(const asio::ip::address& client);
  // The server stops: every held port is freed, and later ones at once.
  void close_all();

 private:
  struct Held;
  // The ends of a held port's waits, on its executor.
  static void on_late_client(const std::shared_ptr<Held>& held, std::error_code ec,
                             asio::ip::tcp::socket socket);
  static void on_hold_end(const std::shared_ptr<Held>& held);
  // These are called with the port's lock taken.
  static void wait_for_late_client(const std::shared_ptr<Held>& held);
  static void pause_after_failure(const std::shared_ptr<Held>& held);
  // Closes the port and stops its waits; its claim, to let go of once the
  // lock is released.
  static PortClaim end(Held& held);

  std::chrono::milliseconds hold_;
  std::mutex mu_;
  bool closed_ = false;
  // Oldest first. The pending waits of each port own its entry, so nothing
  // of the runtime outlives it here.
  std::deque<std::weak_ptr<Held>> held_;
};

}  // namespace tovask::ftp::engine
