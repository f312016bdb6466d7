#pragma once
#include <string>
#include <string_view>

namespace tovask::platform {

// The full Unicode lower-case mapping in the root locale, final sigma
// included, from the tables this program carries: what to_lower_full uses
// where the system has no icu.dll (before Windows 10 1903, and under Wine).
std::u32string lower_case_from_tables(std::u32string_view text);

}  // namespace tovask::platform
