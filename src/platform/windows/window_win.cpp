/*
 * Maximizes a native window and shows a modal error box, converting UTF-8 texts to UTF-16.
 */
#include <windows.h>

#include "platform/window.hpp"

namespace tovask::platform {

bool show_maximized(void* native_window) {
  HWND hwnd = static_cast<HWND>(native_window);
  ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  // Asks for the resulting state, since ShowWindow's return value only tells whether the window
  // was visible before.
  return IsZoomed(hwnd) != 0;
}

namespace {

std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  // An empty text measures as 0 and stays an empty string.
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

}  // namespace

void show_error_box(const std::string& title, const std::string& text) {
  MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace tovask::platform
