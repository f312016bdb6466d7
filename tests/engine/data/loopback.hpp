#pragma once
// Helpers for data-connection tests: run a coroutine to its end, and plain
// blocking clients on loopback.
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "support/test_socket.hpp"

namespace tovask::ftp::engine::test {

using asio::ip::tcp;

// Runs `aw` on `io` until everything on `io` is done; rethrows its exception.
template <class T>
T run(asio::io_context& io, asio::awaitable<T> aw) {
  std::optional<T> result;
  std::exception_ptr error;
  asio::co_spawn(io, std::move(aw), [&](std::exception_ptr e, T value) {
    error = e;
    if (!e) result.emplace(std::move(value));
  });
  io.restart();
  io.run();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

// A blocking client socket; reads give up after a while rather than hang a test.
class Client {
 public:
  explicit Client(const std::string& from = "") : socket_(io_) {
    if (!from.empty()) {
      socket_.open(tcp::v4());
      socket_.bind({asio::ip::make_address(from), 0});
    }
  }

  std::error_code connect(const asio::ip::address& ip, std::uint16_t port) {
    std::error_code ec;
    socket_.connect({ip, port}, ec);
    if (!ec) {
      test_socket::set_receive_timeout(static_cast<int>(socket_.native_handle()),
                                       std::chrono::seconds(30));
    }
    return ec;
  }

  // Everything until the peer closes (or the read fails).
  std::string read_all() {
    std::string out;
    std::error_code ec;
    asio::read(socket_, asio::dynamic_buffer(out), ec);
    return out;
  }

  // Failures are left to the server side to report: it may close first.
  void write_all(const std::string& data) {
    std::error_code ec;
    asio::write(socket_, asio::buffer(data), ec);
  }
  void close_send() {
    std::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
  }

  // Closes with a reset, as a client that gives up does.
  void reset() {
    socket_.set_option(asio::socket_base::linger(true, 0));
    socket_.close();
  }

  tcp::socket& socket() { return socket_; }

 private:
  asio::io_context io_;
  tcp::socket socket_;
};

// A connected pair on 127.0.0.1: the server end lives on `io`.
struct Pair {
  tcp::socket server;
  Client client;

  explicit Pair(asio::io_context& io) : server(io) {
    tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    client.connect(acceptor.local_endpoint().address(), acceptor.local_endpoint().port());
    acceptor.accept(server);
  }
};

}  // namespace tovask::ftp::engine::test
