#pragma once
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace tovask::ftp::engine {

// Threads for work that blocks on the file system, so that a slow disk or a
// large digest never holds up a network thread. Shared by all servers of the
// process and never destroyed: a pool thread could otherwise end up joining itself.
asio::thread_pool& blocking_pool();
// How many threads blocking_pool() runs.
unsigned blocking_pool_threads();
// Threads for jobs that read whole files (digests), kept apart so that a few
// large ones cannot hold up the short file operations of other sessions.
asio::thread_pool& digest_pool();
// Threads for the parts of listings, whose folders may be huge or slow, kept
// apart for the same reason.
asio::thread_pool& listing_pool();
// Threads for login checks alone: a login never waits behind storage work.
asio::thread_pool& login_pool();

// What a pool job shares with the coroutine that waits for it. A job may
// outlive that coroutine and its whole runtime (a hung disk at a stop), so the
// job holds nothing of the runtime: it wakes the waiter through `wake`, which
// the waiter withdraws under the lock when it goes, however it goes.
class JobSignal : public std::enable_shared_from_this<JobSignal> {
 public:
  // Called by the job once its result is stored.
  void finished();
  // Waits on the calling coroutine's executor until finished() was called.
  // Run it on a strand (or a single-threaded executor). A stop of the caller
  // does not end the wait; it calls `on_stop` (when given) once.
  static asio::awaitable<void> wait(std::shared_ptr<JobSignal> signal,
                                    std::function<void()> on_stop = {});

 private:
  std::mutex mu_;
  std::atomic<bool> done_{false};
  std::optional<asio::any_io_executor> waiter_;  // where the waiter runs; empty once it is gone
  asio::steady_timer* timer_ = nullptr;          // the waiter's; touched on its executor only
};

namespace detail {

template <class R>
struct JobResult : JobSignal {
  std::optional<R> value;
  std::exception_ptr error;
};

}  // namespace detail

// Runs `job` on `pool` and resumes the calling coroutine with its result; an
// exception thrown by the job is rethrown here. The job's captures must stay
// valid on their own (copies and shared pointers, never references into the
// caller's frame): the job may finish after the caller is gone.
//
// Pass a named job (`auto job = [...]{...}; co_await offload(std::move(job));`):
// GCC 12 may relocate a closure that is a temporary of a co_await expression
// byte by byte, which corrupts the strings it captured.
//
// A stop of the caller meanwhile calls `on_stop` once, on the caller's
// executor, for a job that keeps going until it learns of the stop in its own
// way; the caller still waits for the job's end.
template <class Job>
asio::awaitable<std::invoke_result_t<Job&>> offload_on(asio::thread_pool& pool, Job job,
                                                       std::function<void()> on_stop = {}) {
  using R = std::invoke_result_t<Job&>;
  auto state = std::make_shared<detail::JobResult<R>>();
  asio::post(pool, [job = std::optional<Job>(std::move(job)), state]() mutable {
    try {
      state->value.emplace((*job)());
    } catch (...) {
      state->error = std::current_exception();
    }
    // Its captures go before the waiter resumes: an open file they hold must
    // be closed by then (on Windows a client's DELE right after a 226 would
    // otherwise find it still open).
    job.reset();
    state->finished();
  });
  co_await JobSignal::wait(state, std::move(on_stop));
  if (state->error) std::rethrow_exception(state->error);
  co_return std::move(*state->value);
}

template <class Job>
asio::awaitable<std::invoke_result_t<Job&>> offload(Job job) {
  return offload_on(blocking_pool(), std::move(job));
}

// A job that a blocking thread hands to the blocking pool so that it runs
// beside the thread's own work. result() runs the job on the calling thread
// when no pool thread has taken it yet, so a busy pool (or a pool thread
// that calls it) costs no more than running it there; otherwise it waits
// for its end, which the thread running it is under way to. An exception
// thrown by the job is rethrown by result().
template <class R>
class SideJob {
 public:
  explicit SideJob(std::function<R()> job) : state_(std::make_shared<State>(std::move(job))) {
    asio::post(blocking_pool(), [state = state_] { state->run_once(); });
  }

  R result() {
    state_->run_once();
    std::unique_lock lock(state_->mu);
    state_->ended.wait(lock, [this] { return state_->done; });
    if (state_->error) std::rethrow_exception(state_->error);
    return std::move(*state_->value);
  }

 private:
  struct State {
    explicit State(std::function<R()> j) : job(std::move(j)) {}
    void run_once() {
      if (taken.exchange(true)) return;
      std::optional<R> v;
      std::exception_ptr e;
      try {
        v.emplace(job());
      } catch (...) {
        e = std::current_exception();
      }
      job = nullptr;  // its captures go on the thread that ran it, before result() returns
      {
        std::lock_guard lock(mu);
        value = std::move(v);
        error = e;
        done = true;
      }
      ended.notify_all();
    }

    std::function<R()> job;
    std::atomic<bool> taken{false};
    std::mutex mu;
    std::condition_variable ended;
    bool done = false;
    std::optional<R> value;
    std::exception_ptr error;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tovask::ftp::engine
