#pragma once
#include <asio/thread_pool.hpp>
#include <optional>

namespace tovask::ftp::engine {

// Threads for copies that hold one from a transfer's first byte to its last
// (platform/bulk_copy.hpp): a large download or an upload moves with the
// fewest system calls and without a hop between threads per chunk. There are
// few of them; a transfer that finds them all taken copies on its session's
// thread as any other.
class BulkLane {
 public:
  // A lane for one copy, or none when all are taken.
  static std::optional<BulkLane> claim();

  BulkLane(BulkLane&& o) noexcept : held_(o.held_) { o.held_ = false; }
  BulkLane& operator=(BulkLane&&) = delete;
  BulkLane(const BulkLane&) = delete;
  ~BulkLane();

  // Where the copy runs.
  static asio::thread_pool& threads();
  // Whether the lanes taken now are at most as many as the cores: then a copy
  // has a core to itself.
  static bool uncrowded();

 private:
  BulkLane() = default;
  bool held_ = true;
};

}  // namespace tovask::ftp::engine
