/*
 * Gathers the IPv4 addresses a server can offer to listen on, and the texts that show them.
 * Discovery merges two fixed addresses with the routed one and those of the host name in a set,
 * which sorts them and drops repeats. A failed lookup costs only its own entry: the route step
 * falls back to loopback, already in the set, and the host name step adds nothing.
 */
#include "net/listen_addresses.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <set>

#include "platform/process.hpp"
#include "platform/unicode.hpp"

namespace tovask {

std::string primary_local_ip() {
  // Connecting a UDP socket only picks a route; no datagram leaves the machine.
  try {
    asio::io_context io;
    asio::ip::udp::socket sock(io);
    sock.open(asio::ip::udp::v4());
    sock.bind({asio::ip::address_v4::any(), 0});
    asio::ip::udp::resolver resolver(io);
    asio::error_code ec;
    // The numeric flags keep the resolver from asking a name server.
    auto targets = resolver.resolve(
        "8.8.8.8", "80",
        asio::ip::resolver_base::numeric_host | asio::ip::resolver_base::numeric_service, ec);
    if (ec) return "127.0.0.1";
    bool connected = false;
    for (const auto& t : targets) {
      sock.connect(t.endpoint(), ec);
      if (!ec) {
        connected = true;
        break;
      }
    }
    if (!connected) return "127.0.0.1";
    // Bound to the wildcard until now, the socket has taken the source address of the chosen
    // route.
    auto local = sock.local_endpoint(ec);
    if (ec) return "127.0.0.1";
    return local.address().to_string();
  } catch (const std::exception&) {
    return "127.0.0.1";
  }
}

namespace detail {

void add_host_name_addresses(const std::string& program, std::vector<std::string>& out) {
  auto result = platform::run_program(program, {});
  if (!result || result->exit_code != 0) return;
  std::string decoded = platform::utf8_lossy(result->out);
  // The line end that a program prints after the name would make the lookup fail.
  std::string host(platform::trim_white_space(decoded));
  if (host.empty()) return;
  try {
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    asio::error_code ec;
    auto results = resolver.resolve(host, "0", ec);
    if (ec) return;
    for (const auto& r : results) {
      auto addr = r.endpoint().address();
      if (addr.is_v4()) out.push_back(addr.to_string());
    }
  } catch (const std::exception&) {
  }
}

}  // namespace detail

std::vector<ListenInterface> discover_listen_addresses() {
  std::set<std::string> found = {"0.0.0.0", "127.0.0.1", primary_local_ip()};
  std::vector<std::string> host_addresses;
  detail::add_host_name_addresses("hostname", host_addresses);
  found.insert(host_addresses.begin(), host_addresses.end());
  std::vector<ListenInterface> out;
  for (const auto& a : found) out.push_back({a});
  return out;
}

std::string interface_label(std::string_view address) {
  if (address == "0.0.0.0") return "Tüm Arayüzler (0.0.0.0)";
  if (address == "127.0.0.1") return "Yerel Makine (127.0.0.1)";
  return "Ağ Arayüzü (" + std::string(address) + ")";
}

std::string display_host(std::string_view listen_address) {
  // A client cannot use the wildcard as a destination, so the route is looked up anew on each such
  // call.
  if (listen_address == "0.0.0.0") return primary_local_ip();
  return std::string(listen_address);
}

}  // namespace tovask
