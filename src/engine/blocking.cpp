#include "engine/blocking.hpp"

#include <algorithm>
#include <asio/cancellation_state.hpp>
#include <asio/redirect_error.hpp>
#include <thread>
#include <utility>

namespace tovask::ftp::engine {

unsigned blocking_pool_threads() {
  return std::max(4u, std::thread::hardware_concurrency());
}

asio::thread_pool& blocking_pool() {
  static auto* pool = new asio::thread_pool(blocking_pool_threads());
  return *pool;
}

asio::thread_pool& digest_pool() {
  static auto* pool = new asio::thread_pool(2);
  return *pool;
}

asio::thread_pool& listing_pool() {
  static auto* pool = new asio::thread_pool(2);
  return *pool;
}

asio::thread_pool& login_pool() {
  static auto* pool = new asio::thread_pool(2);
  return *pool;
}

void JobSignal::finished() {
  std::lock_guard lock(mu_);
  done_.store(true, std::memory_order_release);
  // Posted, never run here: the timer belongs to the waiter's executor.
  if (waiter_) {
    asio::post(*waiter_, [self = shared_from_this()] {
      if (self->timer_ != nullptr) self->timer_->cancel();
    });
  }
}

asio::awaitable<void> JobSignal::wait(std::shared_ptr<JobSignal> signal,
                                      std::function<void()> on_stop) {
  const asio::any_io_executor ex = co_await asio::this_coro::executor;
  // A stop of the caller must not end the wait: the job goes on regardless,
  // and what it touches is only known to be free once it has finished.
  const bool throws = co_await asio::this_coro::throw_if_cancelled();
  co_await asio::this_coro::throw_if_cancelled(false);
  asio::steady_timer timer(ex, asio::steady_timer::time_point::max());
  signal->timer_ = &timer;
  {
    std::lock_guard lock(signal->mu_);
    signal->waiter_ = ex;
  }
  // Withdraws the waiter when the frame goes, also when the runtime destroys
  // it: a job that finishes later then posts nowhere.
  struct Withdraw {
    JobSignal& s;
    ~Withdraw() {
      s.timer_ = nullptr;
      std::lock_guard lock(s.mu_);
      s.waiter_.reset();
    }
  } withdraw{*signal};
  for (;;) {
    if (on_stop) {
      const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
      if (state.cancelled() != asio::cancellation_type::none) std::exchange(on_stop, nullptr)();
    }
    if (signal->done_.load(std::memory_order_acquire)) break;
    asio::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    timer.expires_at(asio::steady_timer::time_point::max());
  }
  co_await asio::this_coro::throw_if_cancelled(throws);
}

}  // namespace tovask::ftp::engine
