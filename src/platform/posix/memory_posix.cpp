#include "platform/memory.hpp"

#include <cstdlib>  // defines __GLIBC__ where it is glibc

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tovask::platform {

void return_freed_memory_promptly() {
#ifdef __GLIBC__
  // glibc keeps freed blocks for reuse and raises its threshold for mapping
  // big ones as it sees them freed, so a load's transfer buffers stayed held
  // for good. Blocks from 128 KiB on are mapped and unmapped each time
  // instead: a few system calls per transfer.
  (void)mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void trim_freed_memory() {
#ifdef __GLIBC__
  (void)malloc_trim(0);
#endif
}

}  // namespace tovask::platform
