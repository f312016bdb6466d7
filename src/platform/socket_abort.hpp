#pragma once
#include <cstdint>

namespace tovask::platform {

// Shuts both directions of a connected socket that another task owns, so that
// its pending reads and writes end at once; the handle stays open for its owner.
void shutdown_socket(std::uintptr_t native_handle);

}  // namespace tovask::platform
