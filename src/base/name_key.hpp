#pragma once
#include <string>
#include <string_view>

#include "platform/unicode.hpp"

namespace tovask {

// The key by which user names are compared: the full lower-case mapping of the
// whole text, final sigma included; no trimming, no other normalisation.
inline std::string name_key(std::string_view name) {
  return platform::to_lower_full(name);
}

}  // namespace tovask
