#pragma once
#include <asio/ip/tcp.hpp>
#include <string>

namespace tovask::ftp::engine {

// "{ip}:{port}" as clients and the activity log know it: an IPv4 address
// reached over a dual-stack socket is shown as IPv4, IPv6 in brackets.
std::string endpoint_text(const asio::ip::tcp::endpoint& endpoint);

}  // namespace tovask::ftp::engine
