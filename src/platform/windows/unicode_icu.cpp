// Lower-case mapping and White_Space from the system's icu.dll (Windows 10 1903
// and later), loaded at run time so that no import library is needed. Without
// it the program's own tables serve, so that names compare the same either way.
#include <windows.h>

#include <cstdint>

#include "platform/unicode.hpp"
#include "platform/utf_convert.hpp"
#include "platform/windows/lower_case.hpp"

namespace tovask::platform {

namespace {

using ToLowerFn = int32_t(__cdecl*)(char16_t*, int32_t, const char16_t*, int32_t, const char*,
                                    int*);
using IsWhiteFn = signed char(__cdecl*)(int32_t);

// The detour through void(*)() is the documented way to convert a FARPROC.
template <class Fn>
Fn load(HMODULE dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}

struct Icu {
  ToLowerFn to_lower = nullptr;
  IsWhiteFn is_white = nullptr;
  Icu() {
    HMODULE dll = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dll) return;
    to_lower = load<ToLowerFn>(dll, "u_strToLower");
    is_white = load<IsWhiteFn>(dll, "u_isUWhiteSpace");
  }
};

const Icu& icu() {
  static const Icu instance;
  return instance;
}

// The White_Space property list, used only when icu.dll is missing.
bool white_space_table(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_white_space(char32_t c) {
  if (icu().is_white) return icu().is_white(static_cast<int32_t>(c)) != 0;
  return white_space_table(c);
}

std::string to_lower_full(std::string_view s) {
  if (!icu().to_lower) return utf32_to_utf8(lower_case_from_tables(utf8_to_utf32(s)));
  std::u16string src = utf8_to_utf16(s);
  std::u16string dst(src.size() * 3 + 4, u'\0');
  int err = 0;
  int32_t n = icu().to_lower(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                             static_cast<int32_t>(src.size()), "", &err);
  if (err > 0) return std::string(s);
  dst.resize(static_cast<std::size_t>(n));
  return utf16_to_utf8(dst);
}

}  // namespace tovask::platform
