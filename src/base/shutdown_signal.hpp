#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace tovask {

namespace detail {
struct ShutdownCore {
  std::mutex mutex;
  bool fired = false;
  std::function<void()> on_fire;

  void fire() {
    std::function<void()> cb;
    {
      std::lock_guard lock(mutex);
      if (fired) return;
      fired = true;
      cb = std::move(on_fire);
    }
    if (cb) cb();
  }
};
}  // namespace detail

// Sending end of the one-shot shutdown signal. Sending, or dropping the sender
// unsent, resolves the signal.
class ShutdownSender {
 public:
  ShutdownSender() = default;
  ShutdownSender(ShutdownSender&&) = default;
  ShutdownSender& operator=(ShutdownSender&& o) {
    resolve();
    core_ = std::move(o.core_);
    return *this;
  }
  ~ShutdownSender() { resolve(); }
  void send() { resolve(); }

 private:
  friend std::pair<ShutdownSender, class ShutdownReceiver> make_shutdown_signal();
  explicit ShutdownSender(std::shared_ptr<detail::ShutdownCore> c) : core_(std::move(c)) {}
  void resolve() {
    if (auto c = std::move(core_)) c->fire();
  }
  std::shared_ptr<detail::ShutdownCore> core_;
};

class ShutdownReceiver {
 public:
  ShutdownReceiver() = default;
  // Calls `cb` once when the signal resolves (at once if it already has), on
  // the resolving thread.
  void on_resolved(std::function<void()> cb) {
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->fired) {
        core_->on_fire = std::move(cb);
        return;
      }
    }
    cb();
  }
  bool resolved() const {
    std::lock_guard lock(core_->mutex);
    return core_->fired;
  }

 private:
  friend std::pair<ShutdownSender, ShutdownReceiver> make_shutdown_signal();
  explicit ShutdownReceiver(std::shared_ptr<detail::ShutdownCore> c) : core_(std::move(c)) {}
  std::shared_ptr<detail::ShutdownCore> core_;
};

inline std::pair<ShutdownSender, ShutdownReceiver> make_shutdown_signal() {
  auto core = std::make_shared<detail::ShutdownCore>();
  return {ShutdownSender(core), ShutdownReceiver(core)};
}

}  // namespace tovask
