/*
 * Plain blocking BSD sockets, where the descriptor itself is the int handed out. A failed send or
 * receive leaves its reason in errno, so last_error must be asked before another call on the
 * thread overwrites it.
 */
#include "test_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovask::ftp::test_socket {

int connect_loopback(std::uint16_t port, std::uint32_t from_ip, std::chrono::milliseconds timeout) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  set_receive_timeout(fd, timeout);
  if (from_ip != INADDR_ANY) {
    // The port stays 0, so the system picks a free one and only the address is fixed.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(from_ip);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  // Whole seconds, then the rest in microseconds: 1500 ms becomes 1 s and 500000 us. Zero would
  // mean no timeout.
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

long receive(int fd, char* buf, std::size_t n, bool whole) {
  return static_cast<long>(::recv(fd, buf, n, whole ? MSG_WAITALL : 0));
}

long send(int fd, const char* buf, std::size_t n, bool no_wait) {
  return static_cast<long>(::send(fd, buf, n, MSG_NOSIGNAL | (no_wait ? MSG_DONTWAIT : 0)));
}

void close(int fd) {
  ::close(fd);
}

void reset(int fd) {
  const linger now{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  ::close(fd);
}

std::string last_error() {
  if (errno == ECONNRESET) return "reset";
  // An expired SO_RCVTIMEO shows up as EAGAIN, as on a non-blocking socket, not as ETIMEDOUT.
  if (errno == EAGAIN || errno == EWOULDBLOCK) return "timeout";
  return std::strerror(errno);
}

}  // namespace tovask::ftp::test_socket
