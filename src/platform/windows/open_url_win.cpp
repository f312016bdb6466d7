/*
 * Hands a UTF-8 URL to the shell's "open" action as UTF-16.
 */
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/open_url.hpp"

namespace tovask::platform {

void open_url(const std::string& url) {
  // This first call only measures; with an explicit length, n counts no terminator.
  int n = MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), wide.data(), n);
  ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace tovask::platform
