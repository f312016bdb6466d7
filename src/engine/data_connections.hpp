#pragma once
#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "engine/data_channel.hpp"

namespace tovask::ftp::engine {

// The data connections of one session: the command slot and the abort signal
// of the newest PASV or EPSV, and every prepared or running one not yet gone.
class DataConnections {
 public:
  void prepared(const std::shared_ptr<DataChannel>& channel) {
    slot_ = channel;
    abort_ = channel;
    all_.push_back(channel);
  }
  // The newest prepared connection, for a transfer command; it serves one.
  std::shared_ptr<DataChannel> take_slot() { return std::exchange(slot_, nullptr); }
  // The connection ABOR ends.
  std::shared_ptr<DataChannel> take_abort() { return std::exchange(abort_, nullptr); }
  void gone(const std::shared_ptr<DataChannel>& channel) { std::erase(all_, channel); }

  // Prepared connections that may still carry a transfer.
  std::size_t live() const {
    return std::count_if(all_.begin(), all_.end(), [](const auto& c) { return !c->aborted(); });
  }
  // A data connection is open: a session that transfers is not idle.
  bool busy() const {
    return std::any_of(all_.begin(), all_.end(), [](const auto& c) {
      return c->phase() == DataChannel::Phase::Connected ||
             c->phase() == DataChannel::Phase::Transferring;
    });
  }
  // The session stops: everything ends, running transfers included.
  void close_all() {
    for (const auto& channel : all_) channel->close();
  }

 private:
  std::shared_ptr<DataChannel> slot_;
  std::shared_ptr<DataChannel> abort_;
  std::vector<std::shared_ptr<DataChannel>> all_;
};

}  // namespace tovask::ftp::engine
