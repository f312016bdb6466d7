/*
 * Provides program arguments and output in UTF-8 and turns console events into a stop flag. Once
 * watch_stop_requests has registered the handler, the system calls it on a thread of its own, and
 * the program learns of a stop by polling stop_requested; the atomic g_stop links the two.
 */
#include <windows.h>
#include <shellapi.h>

#include <atomic>

#include "platform/console.hpp"
#include "platform/windows/console_events.hpp"

namespace tovask::platform {

namespace {

std::atomic<bool> g_stop{false};

std::string narrow(const wchar_t* s) {
  int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  // n includes the terminator, which lands on the string's own closing null.
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  return out;
}

BOOL WINAPI on_console_event(DWORD event) {
  return handle_console_event(event, g_stop) ? TRUE : FALSE;
}

}  // namespace

bool handle_console_event(unsigned long event, std::atomic<bool>& stop) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      stop = true;
      return true;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process as soon as this returns: wait here until
      // the main thread has stopped the server and returned from main.
      stop = true;
      // Keeps this handler thread from returning; the exit of the process ends it.
      Sleep(INFINITE);
      return true;
    default:
      return false;
  }
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // Falls back to argv as given, also without the program name.
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(narrow(wide[i]));
  LocalFree(wide);
  return out;
}

void use_utf8_console() {
  SetConsoleOutputCP(CP_UTF8);
}

void watch_stop_requests() {
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool stop_requested() {
  return g_stop;
}

void watch_status_requests() {}

bool take_status_request() {
  return false;
}

}  // namespace tovask::platform
