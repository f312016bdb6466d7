// Jobs on the blocking pool: what a job holds is gone when its waiter resumes.
#include "engine/blocking.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "data/loopback.hpp"

namespace tovask::ftp::engine {
namespace {

using test::run;

// Stands for an open file: released slowly, as a close on a busy disk may be.
struct SlowRelease {
  std::shared_ptr<std::atomic<bool>> released;
  ~SlowRelease() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    released->store(true);
  }
};

TEST(Offload, AJobsCapturesAreReleasedBeforeItsWaiterGoesOn) {
  asio::io_context io;
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto held = std::make_shared<SlowRelease>(released);
  auto job = [held = std::move(held)] { return 7; };
  auto waiter = [&]() -> asio::awaitable<bool> {
    const int got = co_await offload(std::move(job));
    co_return got == 7 && released->load();
  };
  EXPECT_TRUE(run(io, waiter()));
}

}  // namespace
}  // namespace tovask::ftp::engine
