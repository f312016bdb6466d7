/*
 * Runs a child program and captures its output and error text through two pipes. run_program
 * builds one command line with quote, starts the child, drains both pipes to their end and only
 * then collects the exit code. An empty result means that a pipe or the process could not be
 * created; a non-zero exit code still counts as a result.
 */
#include <windows.h>

#include <thread>

#include "platform/process.hpp"

namespace tovask::platform {

namespace {

std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Quotes one argument by the rules that CommandLineToArgvW reads back.
std::wstring quote(const std::wstring& a) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: one backslash and a quote become three
    // backslashes and the quote, while the one in C:\a b stays single.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Doubled so that the closing quote is not read as an escaped one.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

void drain(HANDLE h, std::string& sink) {
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) sink.append(buf, n);
}

}  // namespace

std::optional<ProcessResult> run_program(const std::string& program,
                                         const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out_r, out_w, err_r, err_w;
  if (!CreatePipe(&out_r, &out_w, &sa, 0)) return std::nullopt;
  if (!CreatePipe(&err_r, &err_w, &sa, 0)) {
    CloseHandle(out_r);
    CloseHandle(out_w);
    return std::nullopt;
  }
  // The child inherits only the write ends; the read ends stay with this process.
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);

  std::wstring cmd = quote(widen(program));
  for (const auto& a : args) cmd += L" " + quote(widen(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out_w;
  si.hStdError = err_w;
  si.hStdInput = nullptr;
  PROCESS_INFORMATION pi{};
  // CREATE_NO_WINDOW keeps a console from flashing up over the window program.
  BOOL ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                           nullptr, &si, &pi);
  // Our copies of the write ends must go, or the pipes would never report their end and drain
  // would wait forever.
  CloseHandle(out_w);
  CloseHandle(err_w);
  if (!ok) {
    CloseHandle(out_r);
    CloseHandle(err_r);
    return std::nullopt;
  }
  ProcessResult result;
  // Both pipes are read at once: a child blocked on a full error pipe would otherwise never finish
  // its output. Each thread writes to its own string.
  std::thread err_reader([&] { drain(err_r, result.err); });
  drain(out_r, result.out);
  err_reader.join();
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  result.exit_code = static_cast<int>(code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(out_r);
  CloseHandle(err_r);
  return result;
}

void raise_open_file_limit() {
  // Sockets and file handles have no per-process soft limit here.
}

}  // namespace tovask::platform
