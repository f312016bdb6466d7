#pragma once
#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "engine/data_channel.hpp"

namespace tovask::ftp::engine {

// The data connections of one session: the command slot of the newest PASV
// or EPSV, the one that carries the last transfer command, and every prepared
// or running one not yet gone.
class DataConnections {
 public:
  void prepared(const std::shared_ptr<DataChannel>& channel) {
    slot_ = channel;
    all_.push_back(channel);
  }
  // The newest prepared connection, for a transfer command; it serves one.
  std::shared_ptr<DataChannel> take_slot() { return std::exchange(slot_, nullptr); }
  // The same, left in place: after ABOR a transfer command still takes it,
  // and learns that it is gone.
  const std::shared_ptr<DataChannel>& slot() const { return slot_; }
  // A transfer command went to `channel`: ABOR ends it.
  void carries(const std::shared_ptr<DataChannel>& channel) { last_transfer_ = channel; }
  // The connection of the last transfer command, while it is not gone.
  std::shared_ptr<DataChannel> last_transfer() const {
    auto channel = last_transfer_.lock();
    if (channel && channel->phase() == DataChannel::Phase::Gone) return nullptr;
    return channel;
  }
  void gone(const std::shared_ptr<DataChannel>& channel) { std::erase(all_, channel); }
  bool empty() const { return all_.empty(); }
  // Every prepared or running one, as it is now.
  std::vector<std::shared_ptr<DataChannel>> all() const { return all_; }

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
  std::weak_ptr<DataChannel> last_transfer_;  // all_ owns it until it is gone
  std::vector<std::shared_ptr<DataChannel>> all_;
};

}  // namespace tovask::ftp::engine
