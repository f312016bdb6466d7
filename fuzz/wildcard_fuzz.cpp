// Wildcard patterns as clients send them with NLST and LIST: matching never
// fails in another way than with an answer, and it agrees with plain
// comparison where the pattern holds no wildcard.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/wildcard.hpp"
#include "platform/unicode.hpp"

using namespace tovask;
using ftp::engine::NameCase;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // "{pattern}\n{name}"; the name is one component, as a listing gives it.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lf = input.find('\n');
  if (lf == std::string_view::npos) return 0;
  const std::string_view pattern = input.substr(0, lf), name = input.substr(lf + 1);
  const bool exact = ftp::engine::wildcard_match(pattern, name, NameCase::Exact);
  ftp::engine::wildcard_match(pattern, name, NameCase::Folded);
  if (!ftp::engine::has_wildcard(pattern) && platform::is_valid_utf8(pattern) &&
      platform::is_valid_utf8(name) && exact != (pattern == name)) {
    std::abort();
  }
  if (!name.empty() && name.front() != '.' && !ftp::engine::wildcard_match("*", name)) std::abort();
  return 0;
}
