#include "platform/memory.hpp"

namespace tovask::platform {

void return_freed_memory_promptly() {
  // The Windows heap hands large blocks back by itself.
}

}  // namespace tovask::platform
