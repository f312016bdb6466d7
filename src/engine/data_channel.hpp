#pragma once
#include <asio/cancellation_signal.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/parser.hpp"
#include "engine/passive.hpp"
#include "engine/storage_types.hpp"

namespace tovask::ftp::engine {

// LIST or NLST whose last component is a pattern ("*.txt"): what to list
// when the path names no folder as written.
struct ListPattern {
  std::optional<std::string> folder;  // resolved; empty when it would leave the user's folder
  std::string shown_folder;           // as the client wrote it, for NLST's lines
  std::string last;                   // the pattern
};

// The one transfer command a prepared data connection carries out.
struct TransferRequest {
  CommandKind kind;
  std::optional<std::string> path;  // resolved; empty when it would leave the user's folder
  std::uint64_t offset = 0;         // the session's restart_offset when the command came
  std::optional<ListPattern> pattern;
};

// One prepared data connection (PASV or EPSV): the listener, the command
// slot and the abort signal. Lives on its session's strand; the session's
// data task drives it through listening, connected, transferring and gone.
class DataChannel {
 public:
  enum class Phase { Listening, Connected, Transferring, Gone };

  DataChannel(PassiveListener listener, const asio::any_io_executor& strand)
      : listener_(std::move(listener)),
        wake_(strand),
        gone_(strand, asio::steady_timer::time_point::max()) {}

  PassiveListener& listener() { return listener_; }
  Phase phase() const { return phase_; }
  void set_phase(Phase p) {
    phase_ = p;
    if (p == Phase::Gone) gone_.cancel();
  }

  // The command slot: a request that waits until the client has connected.
  void put(TransferRequest request);
  std::optional<TransferRequest>& request() { return request_; }

  // ABOR: closes the connection; a running transfer is stopped with a reset.
  void abort();
  bool aborted() const { return aborted_; }

  // The session ends: everything stops, a running transfer included.
  void close();

  // Stops a running transfer: the copy owns the data socket, so it is asked
  // to end through the cancellation slot its operations listen on.
  asio::cancellation_slot transfer_slot() { return cancel_transfer_.slot(); }

  // Wakes the data task when a request or an abort arrives.
  asio::steady_timer& wake() { return wake_; }
  // Ends when the channel is gone, after the final reply of its transfer:
  // ABOR waits on it so that its own reply comes after.
  asio::steady_timer& gone() { return gone_; }
  std::optional<asio::ip::tcp::socket>& socket() { return socket_; }

 private:
  PassiveListener listener_;
  asio::steady_timer wake_;
  asio::steady_timer gone_;
  Phase phase_ = Phase::Listening;
  std::optional<TransferRequest> request_;
  std::optional<asio::ip::tcp::socket> socket_;
  asio::cancellation_signal cancel_transfer_;
  bool aborted_ = false;
};

}  // namespace tovask::ftp::engine
