#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tovask {

struct ListenInterface {
  std::string address;
  bool operator==(const ListenInterface&) const = default;
};

// "0.0.0.0", "127.0.0.1", the primary address and the host name's IPv4
// addresses, without duplicates, in byte-wise text order. Never fails.
std::vector<ListenInterface> discover_listen_addresses();

// The address of the interface on the default route; 127.0.0.1 when unknown.
// Sends no traffic.
std::string primary_local_ip();

std::string interface_label(std::string_view address);

// The host for example connection addresses: the primary address for the
// wildcard "0.0.0.0", any other text unchanged.
std::string display_host(std::string_view listen_address);

namespace detail {
// The host name step of discovery, separated for tests: runs `program` and adds
// the IPv4 addresses its output resolves to.
void add_host_name_addresses(const std::string& program, std::vector<std::string>& out);
}  // namespace detail

}  // namespace tovask
