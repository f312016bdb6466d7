#include "platform/memory.hpp"

namespace tovask::platform {

void return_freed_memory_promptly() {
  // The Windows heap hands large blocks back by itself.
}

void trim_freed_memory() {}

}  // namespace tovask::platform
