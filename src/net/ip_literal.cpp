/*
 * Checks address text by hand in one left-to-right pass, without allocating or calling a system
 * parser. The IPv6 check counts 16-bit groups and hands a dotted tail to the IPv4 check, so both
 * forms follow the same decimal rules.
 */
#include "net/ip_literal.hpp"

namespace tovask::net {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool is_ipv4_literal(std::string_view s) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    // At most three digits are taken, so the value cannot overflow; in "1234" the fourth digit
    // stands where a dot or the end must be, and the text is refused.
    std::size_t start = i;
    unsigned value = 0;
    while (i < s.size() && is_digit(s[i]) && i - start < 3) value = value * 10 + (s[i++] - '0');
    std::size_t len = i - start;
    if (len == 0 || value > 255 || (len > 1 && s[start] == '0')) return false;
    ++parts;
    if (parts == 4) return i == s.size();
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
  }
}

bool is_ipv6_literal(std::string_view s) {
  int groups = 0;
  bool double_colon = false;
  std::size_t i = 0;
  if (s.substr(0, 2) == "::") {
    double_colon = true;
    i = 2;
    if (i == s.size()) return true;
  } else if (!s.empty() && s[0] == ':') {
    return false;
  }
  while (i < s.size()) {
    // An embedded IPv4 address may end the text, counting as two groups.
    std::size_t next_colon = s.find(':', i);
    std::string_view rest =
        s.substr(i, next_colon == std::string_view::npos ? s.npos : next_colon - i);
    if (next_colon == std::string_view::npos && rest.find('.') != std::string_view::npos) {
      if (!is_ipv4_literal(rest)) return false;
      groups += 2;
      i = s.size();
      break;
    }
    std::size_t start = i;
    while (i < s.size() && is_hex(s[i]) && i - start < 4) ++i;
    if (i == start) return false;
    ++groups;
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    ++i;
    if (i < s.size() && s[i] == ':') {
      if (double_colon) return false;
      double_colon = true;
      ++i;
      // "1::" may end here, while "1:" is refused below.
      if (i == s.size()) break;
    } else if (i == s.size()) {
      return false;  // a single trailing colon
    }
  }
  // A "::" stands for at least one group, so at most seven may be written beside it.
  return double_colon ? groups < 8 : groups == 8;
}

}  // namespace tovask::net
