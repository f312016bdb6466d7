/*
 * Runs a callable on a pthread whose stack size the caller chooses, keeping the callable, the
 * handle and the joinable flag on the heap so that the address given to the new thread stays valid
 * when the owner is moved.
 */
#include <pthread.h>

#include <stdexcept>

#include "engine_support.hpp"

namespace tovask::ftp::engine::testing {

// pthreads on both systems (MinGW's posix threads on Windows), since
// std::thread cannot be given a stack size.
struct StackThread::State {
  std::function<void()> body;
  pthread_t thread{};
  bool joinable = false;
};

StackThread::StackThread(std::size_t stack_size, std::function<void()> body)
    : state_(std::make_unique<State>()) {
  state_->body = std::move(body);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Zero keeps the system's default stack size.
  if (stack_size != 0) pthread_attr_setstacksize(&attr, stack_size);
  auto run = [](void* arg) -> void* {
    static_cast<State*>(arg)->body();
    return nullptr;
  };
  const int rc = pthread_create(&state_->thread, &attr, run, state_.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start a test thread");
  state_->joinable = true;
}

StackThread::StackThread(StackThread&& other) noexcept = default;

StackThread::~StackThread() {
  join();
}

void StackThread::join() {
  // A moved-from object has no state, and a second call finds the flag cleared.
  if (!state_ || !state_->joinable) return;
  pthread_join(state_->thread, nullptr);
  state_->joinable = false;
}

}  // namespace tovask::ftp::engine::testing
