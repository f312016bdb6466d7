#include "engine/bulk_lanes.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

namespace tovask::ftp::engine {

namespace {

// Each lane is a thread that sleeps in the kernel while its copy waits for the
// peer; more than a few would only add threads that compete for the cores.
constexpr int kLanes = 8;

std::atomic<int>& taken() {
  static std::atomic<int> count{0};
  return count;
}

}  // namespace

std::optional<BulkLane> BulkLane::claim() {
  int now = taken().load(std::memory_order_relaxed);
  do {
    if (now >= kLanes) return std::nullopt;
  } while (!taken().compare_exchange_weak(now, now + 1, std::memory_order_relaxed));
  return BulkLane();
}

BulkLane::~BulkLane() {
  if (held_) taken().fetch_sub(1, std::memory_order_relaxed);
}

bool BulkLane::uncrowded() {
  static const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return taken().load(std::memory_order_relaxed) <= cores;
}

asio::thread_pool& BulkLane::threads() {
  // Never destroyed, as the blocking pool: a lane could otherwise join itself.
  static auto* pool = new asio::thread_pool(kLanes);
  return *pool;
}

}  // namespace tovask::ftp::engine
