/*
 * Unwraps an IPv4-mapped IPv6 address before the format is chosen, so the brackets, which keep an
 * address's colons apart from the port, go to real IPv6 only.
 */
#include "ftp/engine/address_text.hpp"

#include <fmt/format.h>

namespace tovask::ftp::engine {

std::string endpoint_text(const asio::ip::tcp::endpoint& endpoint) {
  auto addr = endpoint.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
  }
  if (addr.is_v6()) return fmt::format("[{}]:{}", addr.to_string(), endpoint.port());
  return fmt::format("{}:{}", addr.to_string(), endpoint.port());
}

}  // namespace tovask::ftp::engine
