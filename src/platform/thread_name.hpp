#pragma once
#include <string>

namespace tovask::platform {

// Names the calling thread for debuggers and process listings. Linux keeps at
// most 15 bytes of it; Windows keeps the whole name.
void set_current_thread_name(const std::string& name);

}  // namespace tovask::platform
