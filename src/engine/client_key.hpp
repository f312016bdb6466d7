#pragma once
#include <asio/ip/address.hpp>

namespace tovask::ftp::engine {

// The address that the server's per-client limits count by. An IPv4 client
// is its address; an IPv4 client reached over a dual-stack socket counts as
// that IPv4 address. An IPv6 client counts by its /64: one subscriber is
// commonly given a whole /64, and would otherwise pass any limit by
// changing its interface identifier.
asio::ip::address client_key(const asio::ip::address& peer);

}  // namespace tovask::ftp::engine
