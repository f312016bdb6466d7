/*
 * Opens, probes and closes the client side's IPv4 sockets. connect_to returns a descriptor the
 * caller owns, whose handshake may still be running; after a failed call on it, would_block reads
 * errno to tell a passing condition from a real error, so it must run before anything else changes
 * errno.
 */
#include "session/sockets.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tovask::fuzz {

namespace {

// The kernel doubles it and keeps at least about 2 KiB.
constexpr int kSmallReceiveBuffer = 4096;

sockaddr_in loopback(std::uint32_t address, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(address);
  return addr;
}

}  // namespace

int connect_to(std::uint16_t port, const ConnectOptions& options) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Each chunk goes out as its own segment, without waiting for the ACK of
  // the one before (which the server may delay).
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (options.small_receive_buffer) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSmallReceiveBuffer, sizeof kSmallReceiveBuffer);
  }
  // Port 0 leaves the choice of a free source port to the kernel; only the address is fixed.
  sockaddr_in from = loopback(options.source, 0);
  sockaddr_in to = loopback(INADDR_LOOPBACK, port);
  // Binding comes first, since connect would otherwise pick the source address itself. On a
  // non-blocking socket EINPROGRESS means the handshake has started.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool can_bind(std::uint32_t source) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in from = loopback(source, 0);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
  ::close(fd);
  return bound;
}

std::string local_address(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
  char ip[INET_ADDRSTRLEN];
  if (::inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip) == nullptr) return {};
  return std::string(ip) + ':' + std::to_string(ntohs(addr.sin_port));
}

bool would_block() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

void close_with_reset(int fd) {
  // Lingering on with a zero timeout makes close drop unsent data and send RST.
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd);
}

}  // namespace tovask::fuzz
