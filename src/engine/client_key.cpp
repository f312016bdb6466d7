#include "engine/client_key.hpp"

#include "engine/address_text.hpp"

namespace tovask::ftp::engine {

asio::ip::address client_key(const asio::ip::address& peer) {
  const asio::ip::address ip = unmapped(peer);
  if (ip.is_v4()) return ip;
  auto bytes = ip.to_v6().to_bytes();
  for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  // The scope (the interface of a link-local address) is left out too: the
  // key names the network, not the way to it.
  return asio::ip::address_v6(bytes);
}

}  // namespace tovask::ftp::engine
