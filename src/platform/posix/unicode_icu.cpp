// Lower-case mapping and White_Space from the ICU library.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "platform/unicode.hpp"
#include "platform/utf_convert.hpp"

namespace tovask::platform {

bool is_white_space(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string to_lower_full(std::string_view s) {
  std::u16string src = utf8_to_utf16(s);
  std::u16string dst(src.size() * 3 + 4, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  // The root locale "" keeps the mapping independent of the process locale.
  int32_t n = u_strToLower(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                           reinterpret_cast<const UChar*>(src.data()),
                           static_cast<int32_t>(src.size()), "", &err);
  if (U_FAILURE(err)) return std::string(s);
  dst.resize(static_cast<std::size_t>(n));
  return utf16_to_utf8(dst);
}

}  // namespace tovask::platform
