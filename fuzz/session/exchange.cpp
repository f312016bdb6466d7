#include "session/exchange.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "session/reply_reader.hpp"

namespace tovask::fuzz {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Nothing new for this long after the last byte went out, with every line
// answered: the server is done with the input.
constexpr milliseconds kQuiet{10};
// The same while lines are unanswered; the server's own timeouts for data
// connections (fuzz_server.cpp) are shorter, so this is only reached when
// the client holds things up (a data connection it keeps open).
constexpr milliseconds kOwedQuiet{200};
// A lingering input waits this long for the server to close, enough for the
// server's idle and line timeouts to fire.
constexpr milliseconds kLinger{300};
// A server that has not greeted by then is stuck.
constexpr milliseconds kGreetingLimit{2000};
// The longest an input runs once greeted; a server that keeps talking is cut off.
constexpr milliseconds kLimit{1500};
// A paced input sends its next chunk once every line sent so far is
// answered, as a client that waits for replies would, or after this long
// without news.
constexpr milliseconds kPaceLimit{100};
constexpr std::size_t kMaxDataConnections = 8;

// A non-blocking TCP connection to 127.0.0.1:`port`, perhaps still under way; -1 on failure.
int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Each chunk goes out as its own segment, without waiting for the ACK of
  // the one before (which the server may delay).
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool would_block() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

struct DataConnection {
  int fd = -1;
  bool connected = false;
  std::size_t sent = 0;
  bool write_ended = false;
};

class Exchange {
 public:
  Exchange(std::uint16_t port, const Plan& plan) : port_(port), plan_(plan) {}

  Outcome run() {
    control_ = connect_loopback(port_);
    if (control_ < 0) {
      fail("cannot connect to the server");
      return std::move(out_);
    }
    start_ = last_event_ = Clock::now();
    while (out_.error.empty() && step()) {
    }
    for (auto& d : data_) ::close(d.fd);
    ::close(control_);
    if (out_.error.empty() && !greeted_) fail("connection ended without a greeting");
    return std::move(out_);
  }

 private:
  // One poll round; false once the exchange is over.
  bool step() {
    const auto now = Clock::now();
    const auto deadline = start_ + (greeted_ ? kLimit : kGreetingLimit);
    if (now >= deadline) {
      if (!greeted_) fail("no greeting in time");
      return false;
    }
    if (control_ended_ && data_.empty()) return false;
    const bool all_sent = sent_ == plan_.stream.size() || send_ended_ || control_ended_;
    const auto quiet_end = last_event_ + (plan_.linger              ? kLinger
                                          : answered_ < lines_sent_ ? kOwedQuiet
                                                                    : kQuiet);
    if (greeted_ && all_sent && now >= quiet_end) return false;

    std::vector<pollfd> fds;
    const bool paced_wait =
        plan_.paced && (!greeted_ || answered_ < lines_sent_) && now < last_event_ + kPaceLimit;
    const bool may_send = !all_sent && !paced_wait;
    // An ended control connection is left out: poll would report its hang-up forever.
    fds.push_back(
        {control_ended_ ? -1 : control_, static_cast<short>(POLLIN | (may_send ? POLLOUT : 0)), 0});
    for (auto& d : data_) {
      bool wants_out = !d.connected || (plan_.data == DataMode::Write && !d.write_ended);
      fds.push_back({d.fd, static_cast<short>(POLLIN | (wants_out ? POLLOUT : 0)), 0});
    }
    auto until = deadline;
    if (greeted_ && all_sent) until = std::min(until, quiet_end);
    if (!all_sent && paced_wait) until = std::min(until, last_event_ + kPaceLimit);
    auto timeout = std::chrono::ceil<milliseconds>(until - now).count();
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(timeout, 0))) < 0) {
      return would_block();
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) read_control();
    if (fds[0].revents & POLLOUT) send_chunk();
    // Connections the replies just opened are polled from the next round on.
    const std::size_t polled = fds.size() - 1;
    for (std::size_t i = polled; i-- > 0;) {
      if (fds[i + 1].revents != 0 && !serve_data(data_[i], fds[i + 1].revents)) {
        ::close(data_[i].fd);
        data_.erase(data_.begin() + static_cast<long>(i));
        last_event_ = Clock::now();
      }
    }
    return true;
  }

  void send_chunk() {
    std::size_t size = plan_.chunks[chunk_index_ % 2];
    size = std::min(size, plan_.stream.size() - sent_);
    if (plan_.paced) {
      // A paced chunk ends with its line, so that each line waits for the
      // replies to those before it.
      auto lf = plan_.stream.find('\n', sent_);
      if (lf != std::string_view::npos) size = std::min(size, lf + 1 - sent_);
    }
    long n = ::send(control_, plan_.stream.data() + sent_, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      // The server may close at any time (QUIT, a timeout, a fatal line).
      if (!would_block()) send_ended_ = true;
      return;
    }
    lines_sent_ += static_cast<std::size_t>(
        std::count(plan_.stream.begin() + static_cast<long>(sent_),
                   plan_.stream.begin() + static_cast<long>(sent_ + n), '\n'));
    sent_ += static_cast<std::size_t>(n);
    // A chunk the socket took in part goes on from where it stopped.
    if (static_cast<std::size_t>(n) == size) ++chunk_index_;
    last_event_ = Clock::now();
  }

  void read_control() {
    char buf[16384];
    long n = ::recv(control_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && would_block()) return;
    last_event_ = Clock::now();
    if (n <= 0) {
      control_ended_ = true;
      // After a reset, bytes in flight may be lost: only an orderly end must
      // fall between replies.
      if (n == 0 && !reader_.at_reply_end()) fail("connection closed inside a reply");
      return;
    }
    out_.received.append(buf, static_cast<std::size_t>(n));
    if (!reader_.feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
      fail("misframed reply: " + reader_.error());
      return;
    }
    for (const Reply& r : reader_.take()) on_reply(r);
  }

  void on_reply(const Reply& r) {
    if (!greeted_) {
      if (r.code != 220) fail("the first reply is no greeting");
      greeted_ = true;
    } else if (r.code >= 200) {
      ++answered_;  // every line gets one final reply (ABOR may get two)
    }
    auto port = passive_port(r);
    if (!port || plan_.data == DataMode::Ignore || data_.size() >= kMaxDataConnections) return;
    int fd = connect_loopback(static_cast<std::uint16_t>(*port));
    if (fd >= 0) data_.push_back({fd});
  }

  // False once the data connection is done with.
  bool serve_data(DataConnection& d, short revents) {
    if (!d.connected) {
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(d.fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) return false;
      if (!(revents & POLLOUT)) return true;
      d.connected = true;
      last_event_ = Clock::now();
      if (plan_.data == DataMode::Reset) {
        linger hard{1, 0};
        ::setsockopt(d.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        return false;
      }
    }
    if ((revents & POLLOUT) && plan_.data == DataMode::Write && !d.write_ended) {
      long n = ::send(d.fd, plan_.payload.data() + d.sent, plan_.payload.size() - d.sent,
                      MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && !would_block()) return false;
      if (n > 0) d.sent += static_cast<std::size_t>(n);
      if (d.sent == plan_.payload.size()) {
        ::shutdown(d.fd, SHUT_WR);
        d.write_ended = true;
      }
      last_event_ = Clock::now();
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[65536];
      long n = ::recv(d.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && would_block()) return true;
      last_event_ = Clock::now();
      return n > 0;
    }
    return true;
  }

  void fail(std::string why) {
    if (out_.error.empty()) out_.error = std::move(why);
  }

  std::uint16_t port_;
  const Plan& plan_;
  Outcome out_;
  ReplyReader reader_;
  int control_ = -1;
  std::vector<DataConnection> data_;
  Clock::time_point start_, last_event_;
  std::size_t sent_ = 0, chunk_index_ = 0, lines_sent_ = 0, answered_ = 0;
  bool greeted_ = false, control_ended_ = false, send_ended_ = false;
};

}  // namespace

Outcome run_exchange(std::uint16_t port, const Plan& plan) {
  return Exchange(port, plan).run();
}

}  // namespace tovask::fuzz
