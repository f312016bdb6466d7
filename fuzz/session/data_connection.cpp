/*
 * Drives one non-blocking data socket from poll rounds: poll_entry says what to wait for, and
 * serve finishes the connect, then writes, then reads. When serve returns false the owner drops
 * the connection, after taking any finding from error(). The object owns its descriptor, and the
 * byte budget is shared with the other connections.
 */
#include "session/data_connection.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "session/sockets.hpp"

namespace tovask::fuzz {

DataConnection::DataConnection(int fd, DataSetup setup, const std::vector<std::string>& secrets,
                               DataBudget& budget)
    : fd_(fd),
      setup_(std::move(setup)),
      watch_(secrets),
      budget_(&budget),
      read_from_(Clock::now() + setup_.stall) {}

DataConnection::~DataConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor closes nothing when a vector moves its elements.
DataConnection::DataConnection(DataConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      setup_(std::move(other.setup_)),
      watch_(std::move(other.watch_)),
      budget_(other.budget_),
      read_from_(other.read_from_),
      connected_(other.connected_),
      write_ended_(other.write_ended_),
      sent_(other.sent_),
      error_(std::move(other.error_)) {}

DataConnection& DataConnection::operator=(DataConnection&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) ::close(fd_);
  fd_ = std::exchange(other.fd_, -1);
  setup_ = std::move(other.setup_);
  watch_ = std::move(other.watch_);
  budget_ = other.budget_;
  read_from_ = other.read_from_;
  connected_ = other.connected_;
  write_ended_ = other.write_ended_;
  sent_ = other.sent_;
  error_ = std::move(other.error_);
  return *this;
}

pollfd DataConnection::poll_entry(Clock::time_point now) const {
  const bool writes = setup_.mode == DataMode::Write && !write_ended_;
  short events = 0;
  if (!connected_ || writes) events |= POLLOUT;
  // During a stall unread bytes must not be polled for, or poll would return at once each round.
  if (now >= read_from_) events |= POLLIN;
  // Hang-ups and errors come whatever is asked: a stalled connection sees
  // the server's end at once.
  return {fd_, events, 0};
}

std::optional<Clock::time_point> DataConnection::wake_at(Clock::time_point now) const {
  if (now < read_from_) return read_from_;
  return std::nullopt;
}

bool DataConnection::serve(short revents, Clock::time_point now, bool& news) {
  if (!connected_) {
    if (!finish_connect(revents)) return false;
    if (!connected_) return true;
    news = true;
    if (setup_.mode == DataMode::Reset) {
      close_with_reset(std::exchange(fd_, -1));
      return false;
    }
  }
  if ((revents & POLLOUT) && setup_.mode == DataMode::Write && !write_ended_) {
    if (!write_some()) return false;
    news = true;
  }
  const bool ended = (revents & (POLLHUP | POLLERR)) != 0;
  // A hang-up or error cuts a stall short, so the end is noticed without waiting for read_from_.
  if ((revents & POLLIN && now >= read_from_) || ended) return read_some(news);
  return true;
}

bool DataConnection::finish_connect(short revents) {
  int err = 0;
  socklen_t len = sizeof err;
  ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
  // A connect still under way also reports no error here; only POLLOUT tells that it is done.
  if (err != 0) return false;
  if (revents & POLLOUT) connected_ = true;
  return true;
}

bool DataConnection::write_some() {
  long n = ::send(fd_, setup_.payload.data() + sent_, setup_.payload.size() - sent_,
                  MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0 && !would_block()) return false;
  // A partial send resumes at sent_: if 1000 of 1216 bytes went out, the next call offers the last
  // 216. An empty payload goes straight to the shutdown below.
  if (n > 0) sent_ += static_cast<std::size_t>(n);
  if (sent_ == setup_.payload.size()) {
    ::shutdown(fd_, SHUT_WR);
    write_ended_ = true;
  }
  return true;
}

bool DataConnection::read_some(bool& news) {
  char buf[65536];
  long n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && would_block()) return true;
  news = true;
  // An orderly end and a reset both finish the connection without counting as a finding.
  if (n <= 0) return false;
  const std::string_view got(buf, static_cast<std::size_t>(n));
  if (setup_.must_get_nothing) {
    error_ = setup_.name + " received data from another session's port";
    return false;
  }
  if (auto secret = watch_.feed(got)) {
    error_ = setup_.name + " carried the canary \"" + *secret + "\"";
    return false;
  }
  // The canary check has already seen these bytes. With 1000 left, a read of 1460 resets the
  // connection and leaves the budget at 1000, while a read of exactly 1000 is accepted.
  if (budget_->left < got.size()) {
    // Enough for this input: the server sees a client that gave up.
    close_with_reset(std::exchange(fd_, -1));
    return false;
  }
  budget_->left -= got.size();
  return true;
}

}  // namespace tovask::fuzz
