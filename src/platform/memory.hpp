#pragma once

namespace tovask::platform {

// Makes freed transfer-sized blocks go back to the OS at once instead of
// staying with the allocator, so that the memory of a busy hour comes back
// when it ends. Nothing to do where the allocator does so by itself.
void return_freed_memory_promptly();

// Hands what the allocator holds free back to the OS now; for the end of a
// load. Takes a moment: call it off the network threads.
void trim_freed_memory();

}  // namespace tovask::platform
