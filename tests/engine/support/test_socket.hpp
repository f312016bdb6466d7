#pragma once
// Blocking IPv4 client sockets for the engine tests, the same on both systems.
// A socket is an int: Windows keeps SOCKET values within 32 bits, so they
// survive the narrowing, and -1 stays "no socket" on both.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tovask::ftp::test_socket {

// A TCP connection to 127.0.0.1:`port`, from the local address `from_ip`
// (host order) when it is not 0; reads time out after `timeout`. -1 on failure.
int connect_loopback(std::uint16_t port, std::uint32_t from_ip, std::chrono::milliseconds timeout);

void set_receive_timeout(int fd, std::chrono::milliseconds timeout);

// Bytes received (0 at the peer's end, -1 on error); `whole` waits for all `n`.
long receive(int fd, char* buf, std::size_t n, bool whole = false);
// Bytes sent or -1, never raising SIGPIPE; `no_wait` sends only what fits now.
long send(int fd, const char* buf, std::size_t n, bool no_wait = false);
void close(int fd);
// Closes with a reset (SO_LINGER 0), as a client that gives up does.
void reset(int fd);

// How the last failed call on this thread went: "reset" when the peer reset
// the connection, "timeout" when a receive timed out, or the system's text.
std::string last_error();

}  // namespace tovask::ftp::test_socket
