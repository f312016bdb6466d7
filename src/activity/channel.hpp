#pragma once
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "activity/activity_event.hpp"

namespace tovask {

namespace detail {
struct ChannelCore {
  std::mutex mutex;
  std::deque<ActivityEvent> queue;
  std::atomic<bool> receiver_alive{true};
};
}  // namespace detail

// Sending end: copyable, usable from any thread, never blocks. A send after the
// receiver is gone is dropped; senders may ignore the result.
class ActivitySender {
 public:
  ActivitySender() = default;
  // False when the event was dropped because no receiver is left.
  bool send(ActivityEvent event) const {
    if (!core_ || !core_->receiver_alive.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(core_->mutex);
    core_->queue.push_back(std::move(event));
    return true;
  }

 private:
  friend std::pair<ActivitySender, class ActivityReceiver> make_activity_channel();
  explicit ActivitySender(std::shared_ptr<detail::ChannelCore> c) : core_(std::move(c)) {}
  std::shared_ptr<detail::ChannelCore> core_;
};

// Receiving end: one owner, read without blocking.
class ActivityReceiver {
 public:
  ActivityReceiver() = default;
  ActivityReceiver(ActivityReceiver&&) = default;
  ActivityReceiver& operator=(ActivityReceiver&& other) {
    close();
    core_ = std::move(other.core_);
    return *this;
  }
  ~ActivityReceiver() { close(); }

  std::optional<ActivityEvent> try_receive() {
    if (!core_) return std::nullopt;
    std::lock_guard lock(core_->mutex);
    if (core_->queue.empty()) return std::nullopt;
    ActivityEvent e = std::move(core_->queue.front());
    core_->queue.pop_front();
    return e;
  }

 private:
  friend std::pair<ActivitySender, ActivityReceiver> make_activity_channel();
  explicit ActivityReceiver(std::shared_ptr<detail::ChannelCore> c) : core_(std::move(c)) {}
  void close() {
    if (!core_) return;
    core_->receiver_alive.store(false, std::memory_order_release);
    std::lock_guard lock(core_->mutex);
    core_->queue.clear();
  }
  std::shared_ptr<detail::ChannelCore> core_;
};

inline std::pair<ActivitySender, ActivityReceiver> make_activity_channel() {
  auto core = std::make_shared<detail::ChannelCore>();
  return {ActivitySender(core), ActivityReceiver(core)};
}

}  // namespace tovask
