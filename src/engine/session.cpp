#include "engine/session.hpp"

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "engine/address_text.hpp"
#include "engine/data_channel.hpp"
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

}  // namespace

FtpReply internal_error_reply() {
  return FtpReply::single(451, "Unknown internal server error, please try again later");
}

FtpSession::FtpSession(asio::ip::tcp::socket socket, std::shared_ptr<const EngineContext> ctx,
                       Hooks hooks)
    : socket_(std::move(socket)),
      ctx_(std::move(ctx)),
      hooks_(std::move(hooks)),
      idle_timer_(socket_.get_executor()) {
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

// The command loop is one task from the greeting until it reads no more,
// whether it waits for input, runs a command or waits for room.
void FtpSession::start() {
  task_started();
  // The accept loop calls this from its own executor: the session's first
  // step runs on the session's, like every later one.
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    self->sending_ = FtpReply::single(220, self->ctx_->greeting).wire();
    self->writing_ = true;
    asio::async_write(self->socket_, asio::buffer(self->sending_),
                      [self](asio::error_code ec, std::size_t) { self->greeted(ec); });
  });
}

void FtpSession::greeted(asio::error_code ec) {
  writing_ = false;
  std::string().swap(sending_);
  if (ec || stopped_) {
    stop(EndReason::ClientGone);
    task_ended();
    return;
  }
  log_.log("Starting control loop");
  touch();
  task_started();
  arm_watchdog();
  wait_for_input();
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
  std::exception_ptr failure;
  try {
    co_await std::move(work);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) self->fail_inside(failure);
  self->task_ended();
}

void FtpSession::shutdown() {
  asio::post(socket_.get_executor(),
             [self = shared_from_this()] { self->stop(EndReason::ServerStop); });
}

void FtpSession::wait_for_input() {
  socket_.async_wait(asio::ip::tcp::socket::wait_read,
                     [self = shared_from_this()](asio::error_code ec) { self->on_readable(ec); });
}

void FtpSession::on_readable(asio::error_code ec) {
  if (stopped_ || closing_) {
    reader_ended();
    return;
  }
  if (!ec) {
    const std::size_t had = inbuf_.size();
    inbuf_.resize(had + kReadChunk);
    const std::size_t n = socket_.read_some(asio::buffer(inbuf_.data() + had, kReadChunk), ec);
    inbuf_.resize(had + n);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      serve_lines();
      return;
    }
  }
  if (ec) {
    stop(EndReason::ClientGone);
    reader_ended();
    return;
  }
  serve_lines();
}

void FtpSession::serve_lines() {
  while (!stopped_ && !closing_) {
    if (outbox_.size() + sending_.size() > kMaxOutbox) {
      // A client that sends faster than it reads: the writer resumes the loop.
      reader_parked_ = true;
      return;
    }
    const std::size_t n = complete_line();
    if (n == 0) {
      if (stopped_ || closing_) break;
      wait_for_input();
      return;
    }
    command_running_ = true;
    bool done = false;
    try {
      ParseResult parsed = parse_command(std::string_view(inbuf_.data(), n));
      inbuf_.erase(0, n);
      done = handle_line(parsed);
    } catch (...) {
      fail_inside(std::current_exception());
      break;
    }
    if (!done) return;
    command_running_ = false;
    touch();
  }
  reader_ended();
}

std::size_t FtpSession::complete_line() {
  const std::size_t end = inbuf_.find('\n');
  if (end != std::string::npos) {
    line_started_.reset();
    std::string_view content(inbuf_.data(), end);
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    if (content.size() <= kMaxLine) return end + 1;
  } else if (inbuf_.size() < kMaxLine + 2) {
    if (!inbuf_.empty() && !line_started_) {
      // A line arrives in pieces: from now on it has a time limit, which the
      // watchdog learns of. Lines that come whole never touch the timer.
      line_started_ = std::chrono::steady_clock::now();
      idle_timer_.cancel();
    }
    // A session that waits keeps no read buffer.
    if (inbuf_.empty()) inbuf_.shrink_to_fit();
    return 0;
  }
  fail(reply(500, "Command line too long"), EndReason::Failure);
  return 0;
}

void FtpSession::reader_ended() {
  std::string().swap(inbuf_);
  task_ended();
}

void FtpSession::arm_watchdog() {
  auto deadline = last_activity_ + ctx_->settings.idle_timeout;
  if (line_started_) deadline = std::min(deadline, *line_started_ + ctx_->settings.line_timeout);
  idle_timer_.expires_at(deadline);
  idle_timer_.async_wait([self = shared_from_this()](asio::error_code) { self->on_watchdog(); });
}

// Woken at the deadline, or early when a line starts to arrive in pieces,
// when a farewell is queued and when the session stops.
void FtpSession::on_watchdog() {
  const auto idle = ctx_->settings.idle_timeout;
  if (stopped_ || farewell_wait_) {
    stop(EndReason::None);
    task_ended();
    return;
  }
  if (!closing_) {
    const auto now = std::chrono::steady_clock::now();
    if (line_started_ && now >= *line_started_ + ctx_->settings.line_timeout) {
      // Someone holds the connection by sending a line a byte at a time.
      log_.log("Command line unfinished for too long, closing the control connection");
      stop(EndReason::Timeout);
      task_ended();
      return;
    }
    if (now < last_activity_ + idle) {
      arm_watchdog();
      return;
    }
    // A long command (a digest of a large file) or a transfer is no idleness.
    if (transfer_active_ || command_running_) {
      last_activity_ = now;
      arm_watchdog();
      return;
    }
    log_.log("Idle timeout, closing the control connection");
    fail(reply(221, "Session timed out. Closing control connection"), EndReason::Timeout);
    if (stopped_) {
      task_ended();
      return;
    }
  }
  // A farewell is queued, and the writer closes after it. A client that reads
  // nothing would keep it from ever being written: it gets a short while,
  // then the connection is cut.
  farewell_wait_ = true;
  idle_timer_.expires_after(std::min<std::chrono::steady_clock::duration>(idle, kFarewellWait));
  idle_timer_.async_wait([self = shared_from_this()](asio::error_code) { self->on_watchdog(); });
}

void FtpSession::deliver(FtpReply reply, bool close_after) {
  if (stopped_ || closing_) return;
  outbox_ += reply.wire();
  if (close_after) {
    closing_ = true;
    idle_timer_.cancel();  // the watchdog now guards the farewell
  }
  if (writing_) return;
  // The socket's buffer nearly always takes a reply at once: written here, it
  // costs no wait, no handler and no wake-up of another thread.
  asio::error_code ec;
  const std::size_t n = socket_.write_some(asio::buffer(outbox_), ec);
  if (!ec && n == outbox_.size()) {
    outbox_.clear();
    if (closing_) close_after_farewell();
    return;
  }
  if (!ec) outbox_.erase(0, n);
  // The rest waits for room; a broken connection is found by that write too.
  task_started();
  write_queued();
}

void FtpSession::close_after_farewell() {
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stop(EndReason::None);
}

// Everything queued goes out in one write.
void FtpSession::write_queued() {
  writing_ = true;
  sending_.swap(outbox_);
  asio::async_write(
      socket_, asio::buffer(sending_),
      [self = shared_from_this()](asio::error_code ec, std::size_t) { self->written(ec); });
}

void FtpSession::written(asio::error_code ec) {
  if (write_abandoned_) return;  // stop() already counted this write out
  writing_ = false;
  sending_.clear();
  if (!stopped_ && ec) stop(EndReason::ClientGone);
  if (stopped_) {
    task_ended();
    return;
  }
  if (!outbox_.empty()) {
    write_queued();
    return;
  }
  std::string().swap(sending_);
  if (closing_) {
    // The closing reply was the last one queued, and it is out.
    close_after_farewell();
    task_ended();
    return;
  }
  task_ended();
  if (reader_parked_) {
    reader_parked_ = false;
    serve_lines();
  }
}

void FtpSession::later_reply(FtpReply reply) {
  deliver(std::move(reply));
  touch();
}

void FtpSession::fail(FtpReply reply, EndReason reason) {
  if (end_reason_ == EndReason::None) end_reason_ = reason;
  deliver(std::move(reply), true);
}

void FtpSession::fail_inside(std::exception_ptr failure) {
  std::string text = "unknown failure";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  log_.log("Internal failure", {{"error", text}});
  fail(internal_error_reply(), EndReason::Failure);
}

void FtpSession::stop(EndReason reason) {
  if (end_reason_ == EndReason::None) end_reason_ = reason;
  if (stopped_) return;
  stopped_ = true;
  cancelled_->store(true);
  asio::error_code ignored;
  socket_.close(ignored);
  idle_timer_.cancel();
  if (pause_timer_ != nullptr) pause_timer_->cancel();
  for (auto& channel : data_channels_) channel->close();
  if (writing_) {
    // A write to a client that reads nothing may not come back even once the
    // socket is closed (Wine keeps such a send pending): the session ends
    // without it. Its handler keeps the session, and so the bytes, alive.
    write_abandoned_ = true;
    task_ended();
  }
  if (reader_parked_) {
    // The command loop waited for room that will never come.
    reader_parked_ = false;
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->reader_ended(); });
  }
}

asio::awaitable<void> FtpSession::pause(std::chrono::milliseconds length) {
  asio::steady_timer timer(socket_.get_executor(), length);
  pause_timer_ = &timer;
  struct Forget {
    asio::steady_timer*& slot;
    ~Forget() { slot = nullptr; }
  } forget{pause_timer_};
  asio::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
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
  if (hooks_.ended) hooks_.ended(this);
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
