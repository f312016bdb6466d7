// Jobs on the blocking pool: what a job holds is gone when its waiter resumes;
// a side job runs once, on the pool or on the thread that wants its result.
#include "engine/blocking.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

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

TEST(SideJob, RunsOnceOnThePoolAndItsCapturesGoBeforeTheResult) {
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto held = std::make_shared<SlowRelease>(released);
  auto runs = std::make_shared<std::atomic<int>>(0);
  std::promise<void> started;
  std::shared_future<void> on_pool = started.get_future().share();
  auto ran = std::make_shared<std::promise<void>>(std::move(started));
  SideJob<int> job([held = std::move(held), runs, ran] {
    runs->fetch_add(1);
    ran->set_value();
    return 7;
  });
  on_pool.wait();  // a pool thread took it, so result() waits for its end
  EXPECT_EQ(job.result(), 7);
  EXPECT_TRUE(released->load());
  EXPECT_EQ(runs->load(), 1);
}

TEST(SideJob, WhenEveryPoolThreadIsBusyTheCallerRunsIt) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // A job on every pool thread, each running before the side job is offered:
  // it can only queue behind them.
  std::vector<std::future<void>> busy;
  std::vector<std::future<void>> running;
  for (unsigned i = 0; i < blocking_pool_threads(); ++i) {
    auto started = std::make_shared<std::promise<void>>();
    auto done = std::make_shared<std::promise<void>>();
    running.push_back(started->get_future());
    busy.push_back(done->get_future());
    asio::post(blocking_pool(), [released, started, done] {
      started->set_value();
      released.wait();
      done->set_value();
    });
  }
  for (auto& r : running) r.wait();
  SideJob<std::thread::id> job([] { return std::this_thread::get_id(); });
  auto result = std::async(std::launch::async,
                           [&] { return std::pair(job.result(), std::this_thread::get_id()); });
  const bool in_time = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release.set_value();
  for (auto& b : busy) b.wait();
  ASSERT_TRUE(in_time) << "result() waited for a pool that had no thread free";
  const auto [ran_on, asked_from] = result.get();
  EXPECT_EQ(ran_on, asked_from);
}

TEST(SideJob, AnExceptionOfTheJobReachesTheCaller) {
  SideJob<int> job([]() -> int { throw std::runtime_error("disk gone"); });
  EXPECT_THROW(job.result(), std::runtime_error);
}

}  // namespace
}  // namespace tovask::ftp::engine
