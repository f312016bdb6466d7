// Lower-case mapping and White_Space from the system's icu.dll (Windows 10 1903
// and later), loaded at run time so that no import library is needed. Without
// it the program's own tables serve, so that names compare the same either way.
#include <windows.h>

#include <cstdint>

#include "platform/unicode.hpp"
#include "platform/windows/lower_case.hpp"

namespace tovask::platform {

std::u16string utf8_to_utf16(std::string_view s);
std::string utf16_to_utf8(std::u16string_view s);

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

std::u32string to_utf32(std::u16string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

std::u16string to_utf16(std::u32string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace

bool is_white_space(char32_t c) {
  if (icu().is_white) return icu().is_white(static_cast<int32_t>(c)) != 0;
  return white_space_table(c);
}

std::string to_lower_full(std::string_view s) {
  std::u16string src = utf8_to_utf16(s);
  if (!icu().to_lower) {
    return utf16_to_utf8(to_utf16(lower_case_from_tables(to_utf32(src))));
  }
  std::u16string dst(src.size() * 3 + 4, u'\0');
  int err = 0;
  int32_t n = icu().to_lower(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                             static_cast<int32_t>(src.size()), "", &err);
  if (err > 0) return std::string(s);
  dst.resize(static_cast<std::size_t>(n));
  return utf16_to_utf8(dst);
}

}  // namespace tovask::platform
