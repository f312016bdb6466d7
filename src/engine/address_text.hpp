#pragma once
#include <asio/ip/tcp.hpp>
#include <string>

namespace tovask::ftp::engine {

// An IPv4 address reached over a dual-stack socket (::ffff:a.b.c.d) as the
// IPv4 address it is; any other address unchanged.
asio::ip::address unmapped(const asio::ip::address& address);

// "{ip}:{port}" as clients and the activity log know it: an IPv4 address
// reached over a dual-stack socket is shown as IPv4, IPv6 in brackets.
std::string endpoint_text(const asio::ip::tcp::endpoint& endpoint);

}  // namespace tovask::ftp::engine
