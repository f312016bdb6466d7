#pragma once
// One client of an exchange: its control connection, fed the bytes the
// script gives it in the input's chunks, with its replies read and checked
// as they come, and the data connections it makes to the passive ports
// offered to it (or, as a stranger, to another client's).
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/data_connection.hpp"
#include "session/leak_watch.hpp"
#include "session/reply_reader.hpp"
#include "session/timing.hpp"

namespace tovask::fuzz {

struct ClientSetup {
  std::string name;  // for reports
  std::uint32_t source = 0;
  std::size_t chunks[2] = {1, 1};  // chunk sizes, taken in turn
  bool paced = false;              // chunks end at line ends and wait for earlier replies
  DataMode data = DataMode::Ignore;
  std::string_view payload;
};

class ControlClient {
 public:
  ControlClient(ClientSetup setup, const std::vector<std::string>& secrets, DataBudget& budget);
  ~ControlClient();
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  // Starts the connection to the server's control port; false when it
  // cannot even start (the client then counts as ended).
  bool open(std::uint16_t port);
  bool opened() const { return opened_; }
  bool greeted() const { return greeted_; }
  bool ended() const { return !opened_ || ended_; }
  // Whether the control connection and every data connection have ended.
  bool all_ended() const { return ended() && data_.empty(); }
  // Whether a line sent waits for its final reply.
  bool owes() const { return opened_ && !ended_ && (!greeted_ || answered_ < lines_sent_); }
  // The socket's own address as the server sees it ("127.0.0.2:40000").
  const std::string& address() const { return address_; }
  const ClientSetup& setup() const { return setup_; }

  // More bytes for the server, sent after those queued before.
  void queue(std::string_view bytes) { outbox_.append(bytes); }
  // Whether everything queued has gone out (or can no longer go).
  bool all_sent() const { return sent_ == outbox_.size() || send_ended_ || ended(); }

  // Queues a NOOP when everything queued has gone out and the last one is
  // kKeepAlive old.
  void keep_alive(Clock::time_point now);
  std::optional<Clock::time_point> next_keep_alive() const;

  // Its later data connections stall for this long.
  void stall_data(milliseconds stall) { stall_ = stall; }
  // A connection, as a stranger, to `port`, offered to another client.
  void connect_stranger(std::uint16_t port, bool must_get_nothing);
  // The passive port offered last, and whether `port` was ever offered.
  std::optional<std::uint16_t> last_port() const { return last_port_; }
  bool was_offered(std::uint16_t port) const;

  // The entries to poll, then what poll reported on them, in the same
  // order. `last_news` is the time anything last moved, on any client.
  void add_polls(std::vector<pollfd>& fds, Clock::time_point now,
                 Clock::time_point last_news) const;
  void serve(const pollfd* fds, Clock::time_point now, Clock::time_point& last_news);
  // When a wait of its own ends (a stall, a paced chunk), for poll's timeout.
  std::optional<Clock::time_point> wake_at(Clock::time_point now,
                                           Clock::time_point last_news) const;

  // The first misbehaviour seen; "" while all is well.
  const std::string& error() const { return error_; }
  // The control bytes received, for the report.
  const std::string& received() const { return received_; }

 private:
  bool may_send(Clock::time_point now, Clock::time_point last_news) const;
  void send_chunk();
  void read_control();
  void on_reply(const Reply& r);
  void connect_data(std::uint16_t port, DataSetup setup);
  void fail(std::string why);

  ClientSetup setup_;
  const std::vector<std::string>* secrets_;
  DataBudget* budget_;
  int fd_ = -1;
  std::string address_;
  ReplyReader reader_;
  LeakWatch watch_;
  std::vector<DataConnection> data_;
  std::vector<std::uint16_t> offered_;
  std::optional<std::uint16_t> last_port_;
  milliseconds stall_{0};
  std::optional<Clock::time_point> kept_alive_;
  std::string outbox_;
  std::string received_;
  std::string error_;
  std::size_t sent_ = 0, chunk_index_ = 0, lines_sent_ = 0, answered_ = 0;
  bool opened_ = false, greeted_ = false, ended_ = false, send_ended_ = false;
};

}  // namespace tovask::fuzz
