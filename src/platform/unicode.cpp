/*
 * Checks, repairs, trims and converts UTF-8. Everything that reads UTF-8 goes through
 * next_code_point, which takes the index by reference and moves it on by at least one byte, so the
 * loops here end on any input. append_utf8 is the matching encoder for the two conversions that
 * produce UTF-8. No state is kept between calls.
 */
#include "platform/unicode.hpp"
#include "platform/utf_convert.hpp"

#include <cstdint>

namespace tovask::platform {

namespace {

// Above the last code point, 0x10FFFF, so it cannot be mistaken for a decoded value.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one code point at s[i]; on an invalid sequence returns kInvalid and
// advances past its maximal subpart, as the Unicode standard recommends.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative.
  auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  // The caller must ensure i < s.size(); only the continuation bytes are checked against the end.
  std::uint8_t c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int need;
  char32_t cp;
  std::uint8_t lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 are left out as they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0F;
    // A smaller second byte after E0 or F0 would be an overlong form. ED is capped because ED A0
    // 80 would decode to the surrogate 0xD800, and F4 because F4 90 would pass 0x10FFFF.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return kInvalid;
  }
  ++i;
  for (int k = 0; k < need; ++k) {
    // The byte that does not fit is not consumed: E2 82 41 gives one kInvalid, and the next call
    // then starts at 41 and returns "A".
    if (i >= s.size() || b(i) < lo || b(i) > hi) return kInvalid;
    cp = (cp << 6) | (b(i) & 0x3F);
    ++i;
    // Only the second byte has a narrowed range.
    lo = 0x80, hi = 0xBF;
  }
  return cp;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (next_code_point(s, i) == kInvalid) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    char32_t c = next_code_point(s, i);
    if (c == kInvalid) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t i = begin;
    char32_t c = next_code_point(s, i);
    // Bad bytes are no white space, so trimming stops at them and keeps them.
    if (c == kInvalid || !is_white_space(c)) break;
    begin = i;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    // Decoding forward confirms the step back. For a space followed by a stray 0x80, start lands
    // on the space but i stops short of end, so nothing is cut.
    std::size_t i = start;
    char32_t c = next_code_point(s, i);
    if (c == kInvalid || i != end || !is_white_space(c)) break;
    end = start;
  }
  // The result points into the caller's storage.
  return s.substr(begin, end - begin);
}

std::u32string utf8_to_utf32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = next_code_point(s, i);
    out.push_back(c == kInvalid ? 0xFFFD : c);
  }
  return out;
}

std::string utf32_to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = next_code_point(s, i);
    if (c == kInvalid) c = 0xFFFD;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and gives D83D DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace tovask::platform
