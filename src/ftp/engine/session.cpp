#include "ftp/engine/session.hpp"

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "ftp/engine/address_text.hpp"
#include "ftp/engine/data_channel.hpp"
#include "platform/random.hpp"

namespace tovask::ftp::engine {

namespace {

// Longest command line served, line end excluded.
constexpr std::size_t kMaxLine = 8192;
// Bytes taken from the socket at a time; a pipelining client sends several
// lines in one read.
constexpr std::size_t kReadChunk = 4096;
// A client that sends faster than it reads is not read from until its replies drain.
constexpr std::size_t kMaxOutbox = 64 * 1024;
constexpr std::chrono::seconds kFarewellWait{10};

std::chrono::steady_clock::time_point forever() {
  return std::chrono::steady_clock::time_point::max();
}

}  // namespace

FtpReply internal_error_reply() {
  return FtpReply::single(451, "Unknown internal server error, please try again later");
}

FtpSession::FtpSession(asio::ip::tcp::socket socket, std::shared_ptr<const EngineContext> ctx,
                       OnEnd on_end)
    : socket_(std::move(socket)),
      ctx_(std::move(ctx)),
      on_end_(std::move(on_end)),
      outbox_signal_(socket_.get_executor()),
      room_signal_(socket_.get_executor()),
      idle_timer_(socket_.get_executor()),
      pause_timer_(socket_.get_executor()) {
  asio::error_code ec;
  // Replies are small and each one is awaited by the client: waiting for an
  // ACK before sending the next one (Nagle) would stall every transfer's 226.
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  // Lines are read with a readiness wait and a plain read, so that a waiting
  // session holds no read buffer.
  socket_.non_blocking(true, ec);
  auto remote = socket_.remote_endpoint(ec);
  source_ = endpoint_text(remote);
  peer_ip_ = remote.address();
  local_ = socket_.local_endpoint(ec);
  trace_id_ = platform::secure_random_u64();
  trace_text_ = fmt::format("0x{:x}", trace_id_);
  log_ = ctx_->logger.with({{"trace-id", trace_text_}, {"source", source_}});
}

FtpSession::~FtpSession() = default;

void FtpSession::start() {
  spawn_background(run());
}

void FtpSession::spawn_background(asio::awaitable<void> work) {
  task_started();
  asio::co_spawn(socket_.get_executor(), guarded(shared_from_this(), std::move(work)),
                 asio::detached);
}

// Every task of a session runs through here: a failure inside it ends the
// session with the internal-error reply, and the last task to end closes it.
asio::awaitable<void> FtpSession::guarded(std::shared_ptr<FtpSession> self,
                                          asio::awaitable<void> work) {
  bool failed = false;
  try {
    co_await std::move(work);
  } catch (...) {
    failed = true;
  }
  if (failed) self->fail(internal_error_reply(), EndReason::Failure);
  self->task_ended();
}

void FtpSession::shutdown() {
  asio::post(socket_.get_executor(),
             [self = shared_from_this()] { self->stop(EndReason::ServerStop); });
}

asio::awaitable<void> FtpSession::run() {
  std::string greeting = FtpReply::single(220, ctx_->greeting).wire();
  asio::error_code ec;
  co_await asio::async_write(socket_, asio::buffer(greeting),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec || stopped_) {
    stop(EndReason::ClientGone);
    co_return;
  }
  log_.log("Starting control loop");
  touch();
  spawn_background(write_loop());
  spawn_background(idle_watchdog());
  co_await read_loop();
}

asio::awaitable<void> FtpSession::read_loop() {
  while (!stopped_ && !closing_) {
    co_await wait_for_room();
    if (stopped_ || closing_) break;
    std::optional<std::string> line = co_await read_line();
    if (!line || stopped_ || closing_) break;
    command_running_ = true;
    try {
      co_await handle_line(*line);
    } catch (...) {
      fail(internal_error_reply(), EndReason::Failure);
      break;
    }
    command_running_ = false;
    touch();
  }
}

asio::awaitable<std::optional<std::string>> FtpSession::read_line() {
  for (;;) {
    const std::size_t end = inbuf_.find('\n');
    if (end != std::string::npos) {
      std::string line = inbuf_.substr(0, end + 1);
      inbuf_.erase(0, end + 1);
      line_started_.reset();
      std::string_view content(line);
      content.remove_suffix(1);
      if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
      if (content.size() > kMaxLine) break;
      co_return line;
    }
    if (inbuf_.size() >= kMaxLine + 2) break;
    if (!inbuf_.empty() && !line_started_) {
      // A line arrives in pieces: from now on it has a time limit, which the
      // watchdog learns of. Lines that come whole never touch the timer.
      line_started_ = std::chrono::steady_clock::now();
      idle_timer_.cancel();
    }
    // A session that waits keeps no read buffer.
    if (inbuf_.empty()) inbuf_.shrink_to_fit();
    asio::error_code ec;
    co_await socket_.async_wait(asio::ip::tcp::socket::wait_read,
                                asio::redirect_error(asio::use_awaitable, ec));
    if (stopped_ || closing_) co_return std::nullopt;
    const std::size_t had = inbuf_.size();
    if (!ec) {
      inbuf_.resize(had + kReadChunk);
      const std::size_t n = socket_.read_some(asio::buffer(inbuf_.data() + had, kReadChunk), ec);
      inbuf_.resize(had + n);
      if (ec == asio::error::would_block || ec == asio::error::try_again) continue;
    }
    if (ec) {
      stop(EndReason::ClientGone);
      co_return std::nullopt;
    }
  }
  fail(reply(500, "Command line too long"), EndReason::Failure);
  co_return std::nullopt;
}

asio::awaitable<void> FtpSession::wait_for_room() {
  while (!stopped_ && outbox_bytes_ > kMaxOutbox) {
    room_signal_.expires_at(forever());
    asio::error_code ec;
    co_await room_signal_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

asio::awaitable<void> FtpSession::write_loop() {
  try {
    co_await write_replies();
  } catch (...) {
    // Without a writer nothing more can be said to the client.
    stop(EndReason::Failure);
  }
}

asio::awaitable<void> FtpSession::write_replies() {
  while (!stopped_) {
    if (outbox_.empty()) {
      outbox_signal_.expires_at(forever());
      asio::error_code ec;
      co_await outbox_signal_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    Outgoing& next = outbox_.front();
    asio::error_code ec;
    co_await asio::async_write(socket_, asio::buffer(next.bytes),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (stopped_) break;
    if (ec) {
      stop(EndReason::ClientGone);
      break;
    }
    bool close = next.close_after;
    outbox_bytes_ -= next.bytes.size();
    outbox_.pop_front();
    room_signal_.cancel();
    if (close) {
      asio::error_code ignored;
      socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      stop(EndReason::None);
      break;
    }
  }
}

asio::awaitable<void> FtpSession::idle_watchdog() {
  const auto idle = ctx_->settings.idle_timeout;
  const auto line_limit = ctx_->settings.line_timeout;
  asio::error_code ec;
  while (!stopped_ && !closing_) {
    auto deadline = last_activity_ + idle;
    if (line_started_) deadline = std::min(deadline, *line_started_ + line_limit);
    idle_timer_.expires_at(deadline);
    co_await idle_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (stopped_ || closing_) break;
    auto now = std::chrono::steady_clock::now();
    if (line_started_ && now >= *line_started_ + line_limit) {
      // Someone holds the connection by sending a line a byte at a time.
      log_.log("Command line unfinished for too long, closing the control connection");
      stop(EndReason::Timeout);
      break;
    }
    if (now < last_activity_ + idle) continue;
    // A long command (a digest of a large file) or a transfer is no idleness.
    if (transfer_active_ || command_running_) {
      last_activity_ = now;
      continue;
    }
    log_.log("Idle timeout, closing the control connection");
    fail(reply(221, "Session timed out. Closing control connection"), EndReason::Timeout);
  }
  if (stopped_) co_return;
  // A farewell is queued, and the writer closes after it. A client that reads
  // nothing would keep it from ever being written: it gets a short while,
  // then the connection is cut.
  idle_timer_.expires_after(std::min<std::chrono::steady_clock::duration>(idle, kFarewellWait));
  co_await idle_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  stop(EndReason::None);
}

void FtpSession::deliver(FtpReply reply, bool close_after) {
  if (stopped_ || closing_) return;
  std::string bytes = reply.wire();
  outbox_bytes_ += bytes.size();
  outbox_.push_back({std::move(bytes), close_after});
  if (close_after) {
    closing_ = true;
    idle_timer_.cancel();  // the watchdog now guards the farewell
  }
  outbox_signal_.cancel();
}

void FtpSession::later_reply(FtpReply reply) {
  deliver(std::move(reply));
  touch();
}

void FtpSession::fail(FtpReply reply, EndReason reason) {
  if (end_reason_ == EndReason::None) end_reason_ = reason;
  deliver(std::move(reply), true);
}

void FtpSession::stop(EndReason reason) {
  if (end_reason_ == EndReason::None) end_reason_ = reason;
  if (stopped_) return;
  stopped_ = true;
  cancelled_->store(true);
  asio::error_code ignored;
  socket_.close(ignored);
  outbox_signal_.cancel();
  room_signal_.cancel();
  idle_timer_.cancel();
  pause_timer_.cancel();
  for (auto& channel : data_channels_) channel->close();
}

asio::awaitable<void> FtpSession::pause(std::chrono::milliseconds length) {
  pause_timer_.expires_after(length);
  asio::error_code ec;
  co_await pause_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

void FtpSession::task_ended() {
  if (--live_tasks_ > 0) return;
  switch (end_reason_) {
    case EndReason::Quit:
    case EndReason::ClientGone:
    case EndReason::ServerStop:
      report(PresenceEvent{PresenceEvent::Kind::LoggedOut});
      break;
    default:
      break;
  }
  log_.log(std::string(kSessionEndRecord));
  if (on_end_) on_end_(this);
}

void FtpSession::touch() {
  last_activity_ = std::chrono::steady_clock::now();
}

EventMeta FtpSession::next_meta() {
  ++event_sequence_;
  return EventMeta{reported_user_, trace_text_, event_sequence_};
}

void FtpSession::report(PresenceEvent event) {
  EventMeta meta = next_meta();
  if (ctx_->presence_listener) ctx_->presence_listener->receive_presence_event(event, meta);
}

void FtpSession::report(DataEvent event) {
  EventMeta meta = next_meta();
  if (ctx_->data_listener) ctx_->data_listener->receive_data_event(event, meta);
}

}  // namespace tovask::ftp::engine
