#pragma once
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tovask::ftp::engine {

// Threads for work that blocks on the file system, so that a slow disk or a
// large digest never holds up a network thread. Shared by all servers of the
// process and never destroyed: a pool thread could otherwise end up joining itself.
asio::thread_pool& blocking_pool();
// Threads for jobs that read whole files (digests), kept apart so that a few
// large ones cannot hold up the short file operations of other sessions.
asio::thread_pool& digest_pool();

// Runs `f` on the blocking pool and resumes the calling coroutine on its own
// executor with the result; nothing when `f` threw.
//
// Pass a named job (`auto job = [...]{...}; co_await offload(std::move(job));`):
// GCC 12 may relocate a closure that is a temporary of a co_await expression
// byte by byte, which corrupts the strings it captured.
template <class F>
auto offload_on(asio::thread_pool& pool, F&& f) {
  using Job = std::decay_t<F>;
  using R = std::optional<std::invoke_result_t<Job&>>;
  // Only a pointer travels through the initiation, which asio runs as a coroutine.
  Job* job = new Job(std::forward<F>(f));
  asio::thread_pool* target = &pool;
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
      [job, target](auto handler) {
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        asio::post(*target, [job, handler = std::move(handler), work = std::move(work)]() mutable {
          R result;
          {
            std::unique_ptr<Job> owned(job);
            try {
              result.emplace((*owned)());
            } catch (...) {
              result.reset();
            }
          }
          auto ex = work.get_executor();
          asio::post(ex, [handler = std::move(handler), result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
          });
        });
      },
      asio::use_awaitable);
}

template <class F>
auto offload(F&& f) {
  return offload_on(blocking_pool(), std::forward<F>(f));
}

}  // namespace tovask::ftp::engine
