/*
 * Path rules come from the platform layer's native style, so both answers agree with each other;
 * Wine is detected at run time.
 */
#include "test_system.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/paths.hpp"

namespace tovask::ftp::test_system {

bool windows_rules() {
  return platform::native_path_style() == platform::PathStyle::Windows;
}

std::string joint() {
  return std::string(1, platform::preferred_separator(platform::native_path_style()));
}

bool running_under_wine() {
#ifdef _WIN32
  // Wine's ntdll exports its version; Windows' does not.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // GetModuleHandleW adds no reference to the module, so there is nothing to free.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace tovask::ftp::test_system
