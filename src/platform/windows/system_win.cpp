// Clock, error texts, defaults and thread names on Windows.
#include <windows.h>

#include "platform/clock.hpp"
#include "platform/defaults.hpp"
#include "platform/os_error.hpp"
#include "platform/thread_name.hpp"

namespace tovask::platform {

std::tm local_calendar_time(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

// gmtime_s refuses times before 1970 and after 3000, and files may carry
// them: the calendar serves for every time.
std::tm os_utc_calendar_time(std::time_t t) {
  return calendar_time_of(t);
}

int last_os_error() {
  return static_cast<int>(GetLastError());
}

std::string os_error_text(int code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string msg;
  if (n > 0 && buf) {
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
    int len =
        WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    msg.resize(static_cast<std::size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), msg.data(), len, nullptr, nullptr);
  }
  if (buf) LocalFree(buf);
  return msg + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return os_error_text(ec.value());
  // The runtime reports some file-system failures as errno values.
  if (ec.category() == std::generic_category()) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
  }
  return ec.message();
}

const char* const PLATFORM_NAME = "Windows";

std::string default_root() {
  return "C:\\Tovask";
}

void set_current_thread_name(const std::string& name) {
  using SetDescFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Looked up at run time: older Windows versions lack it.
  auto fn = reinterpret_cast<SetDescFn>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (!fn) return;
  int n = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, w.data(), n);
  fn(GetCurrentThread(), w.c_str());
}

}  // namespace tovask::platform
