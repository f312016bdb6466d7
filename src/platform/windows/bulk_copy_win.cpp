#include "platform/bulk_copy.hpp"

namespace tovask::platform {

// On Windows every copy runs on the network threads.
bool bulk_copy_available() {
  return false;
}

BulkCopyResult send_file_blocking(NativeSocket, const File&, std::uint64_t, bool,
                                  const std::atomic<bool>&, BulkCounter*) {
  return {};
}

BulkCopyResult receive_into_file_blocking(NativeSocket, const File&, std::uint64_t, std::uint64_t,
                                          const std::atomic<bool>&, BulkCounter*) {
  return {};
}

void close_socket(NativeSocket, bool) {}

}  // namespace tovask::platform
