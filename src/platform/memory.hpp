#pragma once

namespace tovask::platform {

// Makes freed transfer-sized blocks go back to the OS at once instead of
// staying with the allocator, so that the memory of a busy hour comes back
// when it ends. Nothing to do where the allocator does so by itself.
void return_freed_memory_promptly();

}  // namespace tovask::platform
