#include "session/control_client.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "session/sockets.hpp"

namespace tovask::fuzz {

namespace {

constexpr std::size_t kMaxDataConnections = 8;

const std::string& stranger_payload() {
  static const std::string text = [] {
    std::string out;
    for (int i = 0; i < 64; ++i) out += kStrangerText;
    return out;
  }();
  return text;
}

}  // namespace

ControlClient::ControlClient(ClientSetup setup, const std::vector<std::string>& secrets,
                             DataBudget& budget)
    : setup_(std::move(setup)), secrets_(&secrets), budget_(&budget), watch_(secrets) {}

ControlClient::~ControlClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool ControlClient::open(std::uint16_t port) {
  fd_ = connect_to(port, {setup_.source, false});
  if (fd_ < 0) return false;
  opened_ = true;
  address_ = local_address(fd_);
  return true;
}

bool ControlClient::was_offered(std::uint16_t port) const {
  return std::find(offered_.begin(), offered_.end(), port) != offered_.end();
}

bool ControlClient::may_send(Clock::time_point now, Clock::time_point last_news) const {
  if (all_sent()) return false;
  // A paced chunk waits for the replies to the lines before it, or for a
  // server that says nothing more.
  const bool waiting = setup_.paced && (!greeted_ || answered_ < lines_sent_);
  return !waiting || now >= last_news + kPaceLimit;
}

void ControlClient::add_polls(std::vector<pollfd>& fds, Clock::time_point now,
                              Clock::time_point last_news) const {
  const short out = may_send(now, last_news) ? POLLOUT : 0;
  // An ended control connection is left out: poll would report its hang-up forever.
  fds.push_back({ended() ? -1 : fd_, static_cast<short>(POLLIN | out), 0});
  for (const auto& d : data_) fds.push_back(d.poll_entry(now));
}

std::optional<Clock::time_point> ControlClient::wake_at(Clock::time_point now,
                                                        Clock::time_point last_news) const {
  std::optional<Clock::time_point> at;
  auto earliest = [&at](Clock::time_point t) { at = at ? std::min(*at, t) : t; };
  if (setup_.paced && !all_sent() && !may_send(now, last_news)) earliest(last_news + kPaceLimit);
  for (const auto& d : data_) {
    if (auto t = d.wake_at(now)) earliest(*t);
  }
  return at;
}

void ControlClient::serve(const pollfd* fds, Clock::time_point now, Clock::time_point& last_news) {
  const std::size_t polled = data_.size();
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) read_control();
  if (fds[0].revents & POLLOUT) send_chunk();
  if (fds[0].revents != 0) last_news = Clock::now();
  // Connections the replies just opened are polled from the next round on.
  for (std::size_t i = polled; i-- > 0;) {
    if (fds[i + 1].revents == 0) continue;
    bool news = false;
    const bool open = data_[i].serve(fds[i + 1].revents, now, news);
    if (!data_[i].error().empty()) fail(data_[i].error());
    if (news || !open) last_news = Clock::now();
    if (!open) data_.erase(data_.begin() + static_cast<long>(i));
  }
}

void ControlClient::send_chunk() {
  std::size_t size = setup_.chunks[chunk_index_ % 2];
  size = std::min(size, outbox_.size() - sent_);
  if (setup_.paced) {
    // A paced chunk ends with its line, so that each line waits for the
    // replies to those before it.
    auto lf = outbox_.find('\n', sent_);
    if (lf != std::string::npos) size = std::min(size, lf + 1 - sent_);
  }
  long n = ::send(fd_, outbox_.data() + sent_, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) {
    // The server may close at any time (QUIT, a timeout, a fatal line).
    if (!would_block()) send_ended_ = true;
    return;
  }
  lines_sent_ +=
      static_cast<std::size_t>(std::count(outbox_.begin() + static_cast<long>(sent_),
                                          outbox_.begin() + static_cast<long>(sent_ + n), '\n'));
  sent_ += static_cast<std::size_t>(n);
  // A chunk the socket took in part goes on from where it stopped.
  if (static_cast<std::size_t>(n) == size) ++chunk_index_;
}

void ControlClient::read_control() {
  char buf[16384];
  long n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && would_block()) return;
  if (n <= 0) {
    ended_ = true;
    // After a reset, bytes in flight may be lost: only an orderly end must
    // fall between replies.
    if (n == 0 && !reader_.at_reply_end()) fail("connection closed inside a reply");
    return;
  }
  const std::string_view got(buf, static_cast<std::size_t>(n));
  received_.append(got);
  if (auto secret = watch_.feed(got)) {
    fail("the control connection carried the canary \"" + *secret + "\"");
    return;
  }
  if (!reader_.feed(got)) {
    fail("misframed reply: " + reader_.error());
    return;
  }
  for (const Reply& r : reader_.take()) on_reply(r);
}

void ControlClient::on_reply(const Reply& r) {
  if (!greeted_) {
    if (r.code != 220) fail("the first reply is no greeting");
    greeted_ = true;
  } else if (r.code >= 200) {
    ++answered_;  // every line gets one final reply (ABOR may get two)
  }
  auto port = passive_port(r);
  if (!port) return;
  const auto p = static_cast<std::uint16_t>(*port);
  offered_.push_back(p);
  last_port_ = p;
  if (setup_.data == DataMode::Ignore) return;
  connect_data(p, {setup_.data, setup_.payload, stall_, false, setup_.name + "'s data connection"});
}

void ControlClient::keep_alive(Clock::time_point now) {
  if (ended() || !all_sent() || (kept_alive_ && now < *kept_alive_ + kKeepAlive)) return;
  queue("NOOP\r\n");
  kept_alive_ = now;
}

std::optional<Clock::time_point> ControlClient::next_keep_alive() const {
  // Bytes still to go wake poll themselves.
  if (ended() || !all_sent()) return std::nullopt;
  return kept_alive_ ? *kept_alive_ + kKeepAlive : Clock::now();
}

void ControlClient::connect_stranger(std::uint16_t port, bool must_get_nothing) {
  connect_data(port, {DataMode::Write, stranger_payload(), milliseconds(0), must_get_nothing,
                      setup_.name + "'s connection to another session's port"});
}

void ControlClient::connect_data(std::uint16_t port, DataSetup setup) {
  if (data_.size() >= kMaxDataConnections) return;
  const int fd = connect_to(port, {setup_.source, setup.stall.count() > 0});
  if (fd >= 0) data_.emplace_back(fd, std::move(setup), *secrets_, *budget_);
}

void ControlClient::fail(std::string why) {
  if (error_.empty()) error_ = setup_.name + ": " + std::move(why);
}

}  // namespace tovask::fuzz
