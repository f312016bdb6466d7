#pragma once
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovask::ftp::engine {

// The bytes of one control connection: the socket, the line reader and the
// reply queue with its back-pressure. It knows nothing of commands; the
// session drives it, on the socket's strand only.
class ControlConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // Longest command line served, line end excluded.
  static constexpr std::size_t kMaxLine = 8192;

  explicit ControlConnection(asio::ip::tcp::socket socket);

  asio::ip::tcp::socket& socket() { return socket_; }
  asio::any_io_executor executor() { return socket_.get_executor(); }
  // Ends every wait on the socket; a write may still come back later.
  void close();

  // Reading. Lines are read with a readiness wait and a plain read, so that a
  // session that waits holds no read buffer.
  template <class Handler>
  void wait_readable(Handler handler) {
    socket_.async_wait(asio::ip::tcp::socket::wait_read, std::move(handler));
  }
  // Takes what the socket holds now, without waiting; an error means the
  // client is gone (or sent its end).
  asio::error_code read_available();

  enum class LineStatus { Complete, Incomplete, TooLong };
  struct Line {
    LineStatus status;
    std::string_view text;  // a complete line without its line end
  };
  // The next buffered line. A complete one stays buffered until take_line().
  Line next_line();
  void take_line();
  // When the unfinished line held began to arrive; empty when none is held.
  std::optional<Clock::time_point> line_started() const { return line_started_; }
  // Gives the read buffer back while the connection waits or ends.
  void release_input();

  // Writing. A reply goes out at once when the socket takes it: no wait, no
  // handler, no wake-up of another thread. What it leaves waits, in order.
  enum class Sent { All, Queued, Failed };
  Sent send(std::string_view bytes);
  // Whether queued bytes wait for a write to start (none is running).
  bool write_due() const { return sending_.empty() && !outbox_.empty(); }
  bool writing() const { return !sending_.empty(); }
  // A client that sends faster than it reads is not read from until its
  // replies drain.
  bool backlogged() const { return outbox_.size() + sending_.size() > kMaxOutbox; }
  // Writes everything queued in one write; `handler(error_code)` runs when it is out.
  template <class Handler>
  void write_queued(Handler handler) {
    sending_.swap(outbox_);
    asio::async_write(
        socket_, asio::buffer(sending_),
        [h = std::move(handler)](asio::error_code ec, std::size_t) mutable { std::move(h)(ec); });
  }
  // The write started by write_queued came back.
  void write_done();

 private:
  static constexpr std::size_t kReadChunk = 4096;
  static constexpr std::size_t kMaxOutbox = 64 * 1024;

  asio::ip::tcp::socket socket_;
  std::string inbuf_;
  std::size_t line_end_ = 0;  // the complete line's length, line end included
  std::optional<Clock::time_point> line_started_;
  std::string outbox_;   // replies not yet handed to the socket
  std::string sending_;  // the replies the socket is writing
};

}  // namespace tovask::ftp::engine
