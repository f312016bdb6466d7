/*
 * Does the same work through Winsock: connect_loopback starts the library and narrows the SOCKET
 * to an int, and the other calls widen it again through native. Errors sit in Winsock's per-thread
 * slot rather than in errno, so last_error must directly follow the call that failed.
 */
#include "test_socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <system_error>

namespace tovask::ftp::test_socket {
namespace {

// Winsock must be started before the first socket; asio starts it too, but
// not every test has made an asio object first.
void start_winsock() {
  // A function-local static runs its initializer once, even when several threads open their first
  // connection together; later calls cost only a check.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

SOCKET native(int fd) {
  // Sign extension turns -1 back into INVALID_SOCKET.
  return static_cast<SOCKET>(fd);
}

}  // namespace

int connect_loopback(std::uint16_t port, std::uint32_t from_ip, std::chrono::milliseconds timeout) {
  start_winsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  const int fd = static_cast<int>(s);
  set_receive_timeout(fd, timeout);
  if (from_ip != INADDR_ANY) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(from_ip);
    if (::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::closesocket(s);
      return -1;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::closesocket(s);
    return -1;
  }
  return fd;
}

void set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
  // Winsock takes this option as a DWORD of milliseconds, not a timeval; 0 means no timeout.
  const DWORD ms = static_cast<DWORD>(timeout.count());
  ::setsockopt(native(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}

long receive(int fd, char* buf, std::size_t n, bool whole) {
  return ::recv(native(fd), buf, static_cast<int>(n), whole ? MSG_WAITALL : 0);
}

long send(int fd, const char* buf, std::size_t n, bool no_wait) {
  // Windows has no per-call flag for this: the socket is non-blocking for
  // this one call.
  u_long mode = no_wait ? 1 : 0;
  if (no_wait) ::ioctlsocket(native(fd), FIONBIO, &mode);
  const int sent = ::send(native(fd), buf, static_cast<int>(n), 0);
  // Read before the mode is switched back, since ioctlsocket can replace the error; it is put back
  // below so that last_error still tells why the send failed.
  const int error = WSAGetLastError();
  if (no_wait) {
    mode = 0;
    ::ioctlsocket(native(fd), FIONBIO, &mode);
    WSASetLastError(error);
  }
  return sent;
}

void close(int fd) {
  ::closesocket(native(fd));
}

void reset(int fd) {
  const linger now{1, 0};
  ::setsockopt(native(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now), sizeof now);
  ::closesocket(native(fd));
}

std::string last_error() {
  const int error = WSAGetLastError();
  if (error == WSAECONNRESET) return "reset";
  if (error == WSAETIMEDOUT) return "timeout";
  return std::system_category().message(error);
}

}  // namespace tovask::ftp::test_socket
