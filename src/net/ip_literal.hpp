#pragma once
#include <string_view>

namespace tovask::net {

// Strict IP address literals: dotted decimal IPv4 without leading zeros, and the
// standard IPv6 text form without brackets, port or zone.
bool is_ipv4_literal(std::string_view s);
bool is_ipv6_literal(std::string_view s);
inline bool is_ip_literal(std::string_view s) {
  return is_ipv4_literal(s) || is_ipv6_literal(s);
}

}  // namespace tovask::net
