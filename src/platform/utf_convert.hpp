#pragma once
#include <string>
#include <string_view>

// Conversions between the UTF forms, for the platform's own Unicode code. Bad
// UTF-8 and lone surrogates become U+FFFD.
namespace tovask::platform {

std::u16string utf8_to_utf16(std::string_view s);
std::string utf16_to_utf8(std::u16string_view s);
std::u32string utf8_to_utf32(std::string_view s);
std::string utf32_to_utf8(std::u32string_view s);

}  // namespace tovask::platform
