#pragma once
#include <string>
#include <string_view>

namespace tovask::platform {

bool is_valid_utf8(std::string_view s);

// Decodes UTF-8, replacing every maximal invalid sequence by U+FFFD.
std::string utf8_lossy(std::string_view s);

// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes White_Space code points at both ends and nothing else.
std::string_view trim_white_space(std::string_view s);

// Full Unicode lower-case mapping in the root locale (final sigma included).
std::string to_lower_full(std::string_view s);

}  // namespace tovask::platform
