#pragma once
// The client's end of one data connection: it connects to a port a reply
// offered, then reads, writes or resets as the input said, and watches what
// it receives for canaries.
#include <poll.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/leak_watch.hpp"
#include "session/timing.hpp"

namespace tovask::fuzz {

// What the harness does with a port a 227 or 229 reply offers.
enum class DataMode {
  Ignore,  // never connects
  Hold,    // connects and reads until the server closes, sending nothing
  Write,   // connects, sends the payload, ends its side, reads until the server closes
  Reset,   // connects and resets the connection at once
};

// What a stranger's connection sends: were it taken for an upload, a file
// would hold this text.
inline constexpr std::string_view kStrangerText = "sent by a stranger\n";

struct DataSetup {
  DataMode mode = DataMode::Hold;
  std::string_view payload;  // what Write sends
  // Reads nothing for this long after connecting (through a small buffer
  // when set), unless the server ends the connection first.
  milliseconds stall{0};
  // Any byte received is a finding: the connection comes from another
  // address than the session whose port it reached.
  bool must_get_nothing = false;
  std::string name;  // for reports
};

// Bytes all data connections of an input may still receive: downloads of
// several MiB stay few, and the input short.
struct DataBudget {
  std::uint64_t left = 0;
};

class DataConnection {
 public:
  DataConnection(int fd, DataSetup setup, const std::vector<std::string>& secrets,
                 DataBudget& budget);
  ~DataConnection();
  DataConnection(DataConnection&& other) noexcept;
  DataConnection& operator=(DataConnection&& other) noexcept;

  // What to poll for at `now`.
  pollfd poll_entry(Clock::time_point now) const;
  // Handles what poll reported; false once the connection is done with.
  // `news` is set when anything moved.
  bool serve(short revents, Clock::time_point now, bool& news);
  // When a stall ends, for poll's timeout.
  std::optional<Clock::time_point> wake_at(Clock::time_point now) const;
  // A canary received, or bytes where none may come; "" while all is well.
  const std::string& error() const { return error_; }

 private:
  bool finish_connect(short revents);
  bool write_some();
  bool read_some(bool& news);

  int fd_ = -1;
  DataSetup setup_;
  LeakWatch watch_;
  DataBudget* budget_;
  Clock::time_point read_from_;
  bool connected_ = false;
  bool write_ended_ = false;
  std::size_t sent_ = 0;
  std::string error_;
};

}  // namespace tovask::fuzz
