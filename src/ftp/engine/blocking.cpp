/*
 * Each pool is built once, on its first call, even when several threads race for it.
 */
#include "ftp/engine/blocking.hpp"

#include <algorithm>
#include <thread>

namespace tovask::ftp::engine {

asio::thread_pool& blocking_pool() {
  // hardware_concurrency() may return 0 when the count is unknown; four threads then run.
  static auto* pool = new asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

asio::thread_pool& digest_pool() {
  static auto* pool = new asio::thread_pool(2);
  return *pool;
}

}  // namespace tovask::ftp::engine
