#include "engine/session.hpp"

#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "engine/address_text.hpp"
#include "engine/blocking.hpp"
#include "engine/data_channel.hpp"
#include "engine/session_set.hpp"
#include "platform/memory.hpp"
#include "platform/random.hpp"

namespace tovask::ftp::engine {

namespace {

constexpr std::chrono::seconds kFarewellWait{10};

FtpReply timed_out() {
  return reply(221, "Session timed out. Closing control connection");
}

}  // namespace

FtpReply internal_error_reply() {
  return FtpReply::single(451, "Unknown internal server error, please try again later");
}

SessionLife::~SessionLife() {
  session_->ended();
}

FtpSession::FtpSession(asio::ip::tcp::socket socket, std::shared_ptr<const EngineContext> ctx,
                       std::weak_ptr<SessionSet> set)
    : conn_(std::move(socket)),
      ctx_(std::move(ctx)),
      set_(std::move(set)),
      watchdog_(conn_.executor()),
      room_(conn_.executor()),
      connected_(std::chrono::steady_clock::now()) {
  asio::error_code ec;
  auto remote = conn_.socket().remote_endpoint(ec);
  source_ = endpoint_text(remote);
  peer_ip_ = remote.address();
  local_ = conn_.socket().local_endpoint(ec);
  trace_id_ = platform::secure_random_u64();
  trace_text_ = fmt::format("0x{:x}", trace_id_);
  log_ = ctx_->logger.with({{"trace-id", trace_text_}, {"source", source_}});
}

FtpSession::~FtpSession() = default;

void FtpSession::start() {
  auto life = std::make_shared<SessionLife>(shared_from_this());
  life_ = life;
  // The accept loop calls this from its own executor: the session's first
  // step runs on the session's, like every later one.
  asio::post(conn_.executor(),
             [life = std::move(life)]() mutable { life->session().begin(std::move(life)); });
}

void FtpSession::begin(LifeToken life) {
  deliver(reply(220, ctx_->greeting));
  if (phase_ != Phase::Open) return;
  log_.log("Starting control loop");
  touch();
  arm_watchdog(life);
  // A client may send its first lines before the greeting is out.
  wait_for_input(std::move(life));
}

void FtpSession::shutdown() {
  asio::post(conn_.executor(), [self = shared_from_this()] { self->stop(EndReason::ServerStop); });
}

void FtpSession::cut_off() {
  asio::post(conn_.executor(), [self = shared_from_this()] {
    if (self->stopped()) return;
    self->log_.log("Closed by the administrator");
    // Said at once or not at all: the stop that follows waits for no client.
    self->end_reason_ = EndReason::CutOff;
    self->deliver(reply(421, "Closed by the administrator"));
    self->stop(EndReason::CutOff);
  });
}

void FtpSession::show_command(std::string_view verb) {
  if (auto set = set_.lock()) set->command(this, verb);
}

void FtpSession::wait_for_input(LifeToken life) {
  reading_ = std::move(life);
  conn_.wait_readable([self = shared_from_this()](asio::error_code ec) { self->on_readable(ec); });
}

void FtpSession::on_readable(asio::error_code ec) {
  LifeToken life = std::move(reading_);
  if (!life || phase_ != Phase::Open) return;
  if (!ec) ec = conn_.read_available();
  if (ec) {
    stop(EndReason::ClientGone);
    return;
  }
  serve_lines(std::move(life));
}

void FtpSession::serve_lines(LifeToken life) {
  while (phase_ == Phase::Open) {
    if (conn_.backlogged()) {
      // A client that sends faster than it reads: the writer resumes the loop.
      parked_ = std::move(life);
      return;
    }
    const bool was_partial = conn_.line_started().has_value();
    const auto line = conn_.next_line();
    if (line.status == ControlConnection::LineStatus::TooLong) {
      fail(reply(500, "Command line too long"), EndReason::Failure);
      break;
    }
    if (line.status == ControlConnection::LineStatus::Incomplete) {
      // A line arriving in pieces has its own deadline, which the watchdog
      // learns of; lines that come whole never touch the timer.
      if (!was_partial && conn_.line_started()) watchdog_.cancel();
      conn_.release_input();
      wait_for_input(std::move(life));
      return;
    }
    try {
      ParseResult parsed = parse_command(line.text);
      conn_.take_line();
      if (!handle_line(parsed, life)) return;
    } catch (...) {
      fail_inside(std::current_exception());
      break;
    }
    touch();
  }
  conn_.release_input();
}

void FtpSession::arm_watchdog(LifeToken life) {
  const auto& s = ctx_->settings;
  auto deadline = last_activity_ + s.idle_timeout;
  if (auto started = conn_.line_started()) deadline = std::min(deadline, *started + s.line_timeout);
  if (!ftp_.logged_in()) deadline = std::min(deadline, connected_ + s.login_grace);
  watchdog_.expires_at(deadline);
  watchdog_.async_wait([life = std::move(life)](asio::error_code ec) mutable {
    life->session().on_watchdog(ec, std::move(life));
  });
}

// Woken at the deadline, or early when a line starts to arrive in pieces,
// when a farewell is queued and when the session stops.
void FtpSession::on_watchdog(asio::error_code, LifeToken life) {
  if (phase_ == Phase::Closing) {
    wait_for_farewell(std::move(life));
    return;
  }
  if (phase_ != Phase::Open) return;
  const auto verdict = watchdog_verdict();
  if (!verdict) {
    arm_watchdog(std::move(life));
    return;
  }
  if (*verdict == EndReason::Failure) {
    // Someone holds the connection by sending a line a byte at a time.
    log_.log("Command line unfinished for too long, closing the control connection");
    stop(EndReason::Timeout);
    return;
  }
  fail(timed_out(), EndReason::Timeout);
  if (phase_ == Phase::Closing) wait_for_farewell(std::move(life));
}

std::optional<FtpSession::EndReason> FtpSession::watchdog_verdict() {
  const auto& s = ctx_->settings;
  const auto now = std::chrono::steady_clock::now();
  if (auto started = conn_.line_started(); started && now >= *started + s.line_timeout) {
    return EndReason::Failure;
  }
  if (!ftp_.logged_in() && now >= connected_ + s.login_grace) {
    log_.log("No login in time, closing the control connection");
    return EndReason::Timeout;
  }
  if (now < last_activity_ + s.idle_timeout) return std::nullopt;
  // A long command (a digest of a large file) or a transfer is no idleness.
  if (running_ || data_.busy()) {
    last_activity_ = now;
    return std::nullopt;
  }
  log_.log("Idle timeout, closing the control connection");
  return EndReason::Timeout;
}

// A farewell is queued, and the writer closes after it. A client that reads
// nothing would keep it from ever being written: it gets a short while, then
// the connection is cut.
void FtpSession::wait_for_farewell(LifeToken life) {
  const auto length =
      std::min<std::chrono::steady_clock::duration>(ctx_->settings.idle_timeout, kFarewellWait);
  watchdog_.expires_after(length);
  watchdog_.async_wait([life = std::move(life)](asio::error_code ec) {
    if (!ec) life->session().stop(EndReason::None);
  });
}

void FtpSession::deliver(FtpReply reply, bool close_after) {
  if (phase_ != Phase::Open) return;
  if (close_after) {
    phase_ = Phase::Closing;
    watchdog_.cancel();  // the watchdog now guards the farewell
  }
  send_text(reply.wire());
}

void FtpSession::send_text(std::string_view bytes) {
  switch (conn_.send(bytes)) {
    case ControlConnection::Sent::All:
      if (phase_ == Phase::Closing) close_after_farewell();
      return;
    case ControlConnection::Sent::Failed:
      stop(EndReason::ClientGone);
      return;
    case ControlConnection::Sent::Queued:
      if (conn_.write_due()) write_queued();
      return;
  }
}

// The write keeps the session's memory but not its life: a write to a client
// that reads nothing may not come back even once the socket is closed (Wine
// keeps such a send pending), and a stop must not wait for it.
void FtpSession::write_queued() {
  conn_.write_queued([self = shared_from_this()](asio::error_code ec) { self->written(ec); });
}

void FtpSession::written(asio::error_code ec) {
  conn_.write_done();
  if (stopped()) return;
  if (ec) {
    stop(EndReason::ClientGone);
    return;
  }
  if (conn_.write_due()) {
    write_queued();
    return;
  }
  if (phase_ == Phase::Closing) {
    // The closing reply was the last one queued, and it is out.
    close_after_farewell();
    return;
  }
  if (conn_.backlogged()) return;
  room_.cancel();
  if (parked_) serve_lines(std::move(parked_));
}

asio::awaitable<void> FtpSession::room_for_replies() {
  while (conn_.backlogged() && !stopped()) {
    room_.expires_at(asio::steady_timer::time_point::max());
    asio::error_code ignored;
    co_await room_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

void FtpSession::close_after_farewell() {
  asio::error_code ignored;
  conn_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stop(EndReason::None);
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

// The one stop: every wait of the session ends, and with them the work that
// holds its life.
void FtpSession::stop(EndReason reason) {
  if (end_reason_ == EndReason::None) end_reason_ = reason;
  if (stopped()) return;
  phase_ = Phase::Stopped;
  cancelled_->store(true);
  conn_.close();
  watchdog_.cancel();
  room_.cancel();
  data_.close_all();
  stop_.request();
  if (parked_ || reading_) {
    // The command loop waited for input or for room that will never come.
    // Its life goes on a later turn: the caller may still be using the
    // session.
    asio::post(conn_.executor(), [parked = std::move(parked_), reading = std::move(reading_)] {});
  }
}

void FtpSession::ended() {
  // An end without a stop (an exception that unwound the work): the socket
  // still closes here.
  stop(EndReason::None);
  try {
    switch (end_reason_) {
      case EndReason::CutOff:
        report(PresenceEvent{PresenceEvent::Kind::CutOff});
        report(PresenceEvent{PresenceEvent::Kind::LoggedOut});
        break;
      case EndReason::Quit:
      case EndReason::ClientGone:
      case EndReason::ServerStop:
        report(PresenceEvent{PresenceEvent::Kind::LoggedOut});
        break;
      default:
        break;
    }
    log_.log(std::string(kSessionEndRecord));
    if (auto set = set_.lock(); set && set->remove(this)) {
      // The last session is gone: what the load left with the allocator goes
      // back to the OS, off the network thread, once this session's own
      // memory is freed too (when the handler that ends it returns).
      asio::post(conn_.executor(),
                 [] { asio::post(blocking_pool(), [] { platform::trim_freed_memory(); }); });
    }
  } catch (...) {
    // A listener that throws cannot be helped here; the session is over.
  }
}

asio::awaitable<void> FtpSession::pause(std::chrono::milliseconds length) {
  asio::steady_timer timer(conn_.executor(), length);
  StopSignal::Hook on_stop(stop_, [&timer] { timer.cancel(); });
  asio::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

void FtpSession::spawn_background(asio::awaitable<void> work) {
  LifeToken life = life_.lock();
  if (!life) return;  // the session is over: nothing new starts
  asio::co_spawn(conn_.executor(), guarded(std::move(life), std::move(work)), asio::detached);
}

// Work beside the command loop: a failure inside it ends the session with
// the internal-error reply.
asio::awaitable<void> FtpSession::guarded(LifeToken life, asio::awaitable<void> work) {
  std::exception_ptr failure;
  try {
    co_await std::move(work);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) life->session().fail_inside(failure);
}

void FtpSession::touch() {
  last_activity_ = std::chrono::steady_clock::now();
}

EventMeta FtpSession::next_meta() {
  ++event_sequence_;
  return EventMeta{ftp_.reported_user, trace_text_, event_sequence_};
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
