#include "engine/control_connection.hpp"

namespace tovask::ftp::engine {

ControlConnection::ControlConnection(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {
  asio::error_code ec;
  // Replies are small and each one is awaited by the client: waiting for an
  // ACK before sending the next one (Nagle) would stall every transfer's 226.
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  socket_.non_blocking(true, ec);
}

void ControlConnection::close() {
  asio::error_code ignored;
  socket_.close(ignored);
}

asio::error_code ControlConnection::read_available() {
  const std::size_t had = inbuf_.size();
  inbuf_.resize(had + kReadChunk);
  asio::error_code ec;
  const std::size_t n = socket_.read_some(asio::buffer(inbuf_.data() + had, kReadChunk), ec);
  inbuf_.resize(had + n);
  if (ec == asio::error::would_block || ec == asio::error::try_again) return {};
  return ec;
}

ControlConnection::Line ControlConnection::next_line() {
  const std::size_t end = inbuf_.find('\n');
  if (end == std::string::npos) {
    if (inbuf_.size() >= kMaxLine + 2) return {LineStatus::TooLong, {}};
    // A line that arrives in pieces has a time limit from its first byte on.
    if (!inbuf_.empty() && !line_started_) line_started_ = Clock::now();
    return {LineStatus::Incomplete, {}};
  }
  line_started_.reset();
  std::string_view content(inbuf_.data(), end);
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  if (content.size() > kMaxLine) return {LineStatus::TooLong, {}};
  line_end_ = end + 1;
  return {LineStatus::Complete, content};
}

void ControlConnection::take_line() {
  inbuf_.erase(0, std::exchange(line_end_, 0));
}

void ControlConnection::release_input() {
  if (inbuf_.empty()) std::string().swap(inbuf_);
}

ControlConnection::Sent ControlConnection::send(std::string_view bytes) {
  outbox_ += bytes;
  if (writing()) return Sent::Queued;
  asio::error_code ec;
  const std::size_t n = socket_.write_some(asio::buffer(outbox_), ec);
  if (!ec && n == outbox_.size()) {
    outbox_.clear();
    return Sent::All;
  }
  if (!ec) outbox_.erase(0, n);
  // The rest waits for room; a broken connection is found by that write too.
  if (ec == asio::error::would_block || ec == asio::error::try_again) ec = {};
  return ec ? Sent::Failed : Sent::Queued;
}

void ControlConnection::write_done() {
  if (outbox_.empty()) {
    std::string().swap(sending_);
  } else {
    sending_.clear();
  }
}

}  // namespace tovask::ftp::engine
