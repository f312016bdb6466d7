#pragma once
// The client side's sockets: non-blocking TCP over loopback, each bound to
// the address of the client it stands for.
#include <cstdint>
#include <string>

namespace tovask::fuzz {

// The addresses the two clients of an exchange come from. The second one
// is reached over loopback too (127.0.0.0/8), and the server tells it apart.
inline constexpr std::uint32_t kFirstClient = 0x7f000001;   // 127.0.0.1
inline constexpr std::uint32_t kSecondClient = 0x7f000002;  // 127.0.0.2

struct ConnectOptions {
  std::uint32_t source = kFirstClient;
  // A receive buffer of a few KiB, set before the handshake so that the
  // window the peer sees is small too.
  bool small_receive_buffer = false;
};

// A TCP connection from `options.source` to 127.0.0.1:`port`, perhaps still
// under way; -1 when it cannot even start.
int connect_to(std::uint16_t port, const ConnectOptions& options);

// Whether `source` can be bound here; a system without it has one client address.
bool can_bind(std::uint32_t source);

// "a.b.c.d:port" of the socket's own end, as the server's live view shows
// its peer; "" when unknown.
std::string local_address(int fd);

// The last call failed only for now (EAGAIN and the like).
bool would_block();

// Closes with a reset rather than an orderly end.
void close_with_reset(int fd);

}  // namespace tovask::fuzz
