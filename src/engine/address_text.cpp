/*
 * Turns IPv4-mapped IPv6 addresses back into IPv4 and builds the endpoint text from the result.
 */
#include "engine/address_text.hpp"

#include <fmt/format.h>

namespace tovask::ftp::engine {

asio::ip::address unmapped(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    // The tagged conversion throws for an address that is not mapped, hence the check before it.
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

std::string endpoint_text(const asio::ip::tcp::endpoint& endpoint) {
  const auto addr = unmapped(endpoint.address());
  // Without brackets, ::1 with port 21 would read ::1:21, itself a valid address.
  if (addr.is_v6()) return fmt::format("[{}]:{}", addr.to_string(), endpoint.port());
  return fmt::format("{}:{}", addr.to_string(), endpoint.port());
}

}  // namespace tovask::ftp::engine
