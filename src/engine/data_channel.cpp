#include "engine/data_channel.hpp"

#include "engine/transfer.hpp"

namespace tovask::ftp::engine {

void DataChannel::put(TransferRequest request) {
  request_ = std::move(request);
  wake_.cancel();
}

void DataChannel::abort() {
  if (phase_ == Phase::Gone) return;
  aborted_ = true;
  if (phase_ == Phase::Transferring) {
    // The copy owns the socket: it resets it as it ends.
    cancel_transfer_.emit(asio::cancellation_type::terminal);
    return;
  }
  // The port stays bound: the client may still connect, and the session
  // quarantines it.
  if (phase_ == Phase::Listening) listener_.give_up();
  if (socket_) {
    asio::error_code ignored;
    socket_->close(ignored);
  }
  wake_.cancel();
}

void DataChannel::close() {
  aborted_ = true;
  // The port stays bound for the quarantine, as after ABOR.
  if (listener_.is_open()) listener_.give_up();
  if (socket_) reset_data_connection(*socket_);
  cancel_transfer_.emit(asio::cancellation_type::terminal);
  wake_.cancel();
}

}  // namespace tovask::ftp::engine
