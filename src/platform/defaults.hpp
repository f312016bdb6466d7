#pragma once
#include <string>

namespace tovask::platform {

// "Windows" on Windows, "Linux" elsewhere.
extern const char* const PLATFORM_NAME;

// The default root folder of the platform: "C:\Tovask" on Windows; elsewhere the
// folder Tovask in the user's home folder ("Tovask" relative when HOME is unset).
std::string default_root();

}  // namespace tovask::platform
