// The program's own full lower-case mapping, from tables generated at build
// time out of the Unicode Character Database (cmake/make_lower_case_table.py).
#include "platform/windows/lower_case.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tovask::platform {

namespace {

struct LowerPair {
  char32_t code, lower;
};
struct SpecialLower {
  char32_t code;
  std::uint8_t length;
  char32_t lower[3];
};
struct CodeRange {
  char32_t first, last;
};

#include "lower_case_table.inc"

template <class Table>
auto find(const Table& table, char32_t c) {
  auto it = std::lower_bound(std::begin(table), std::end(table), c,
                             [](const auto& entry, char32_t v) { return entry.code < v; });
  return it != std::end(table) && it->code == c ? it : nullptr;
}

template <std::size_t N>
bool in(const CodeRange (&ranges)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](char32_t v, const CodeRange& r) { return v < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

constexpr char32_t kCapitalSigma = 0x3A3;

// Whether the nearest character in the direction `step` that is not
// case-ignorable is cased (the context of the final-sigma rule).
bool cased_beside(std::u32string_view text, std::size_t at, int step) {
  for (std::size_t i = at + step; i < text.size(); i += step) {
    if (in(kCaseIgnorable, text[i])) continue;
    return in(kCased, text[i]);
  }
  return false;  // i wrapped below 0 or ran past the end
}

}  // namespace

std::u32string lower_case_from_tables(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == kCapitalSigma) {
      const bool final = cased_beside(text, i, -1) && !cased_beside(text, i, +1);
      out.push_back(final ? 0x3C2 : 0x3C3);
    } else if (auto s = find(kSpecialLower, c)) {
      out.append(s->lower, s->length);
    } else if (auto p = find(kSimpleLower, c)) {
      out.push_back(p->lower);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace tovask::platform
