#pragma once
// The clients of one fuzzing input against the server: the input's script
// (script.hpp) goes out in the chunks it chose, to the first session or to a
// second one, while replies are read and checked as they come, passive ports
// the replies offer are connected to as the input says, and the script's
// operations run when the server has fallen quiet. Everything is bounded in
// time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "session/data_connection.hpp"

namespace tovask::fuzz {

struct Plan {
  std::string_view stream;         // the script
  std::size_t chunks[2] = {1, 1};  // chunk sizes, taken in turn
  bool paced = false;              // chunks end at line ends and wait for earlier replies
  bool linger = false;             // waits for the server to close rather than for quiet
  DataMode data = DataMode::Ignore;
  std::string payload;  // what Write sends
  // The second session comes from the first one's address rather than from
  // one of its own: the server cannot tell their data connections apart then.
  bool second_shares_address = false;
  // What no connection may carry (Tree::secrets).
  std::vector<std::string> secrets;
};

// What the script's operations reach of the server.
struct ServerControls {
  // Ends the session of the client at `address` ("ip:port") as the window's
  // button does; false when the server shows no such session.
  std::function<bool(const std::string& address)> cut_off;
  // Asks the server to stop; it does so while the exchange goes on.
  std::function<void()> stop;
};

// How the exchange went; `error` is set when the server misbehaved.
struct Outcome {
  std::string error;
  std::string received;        // the control bytes, for the report
  std::size_t greeted = 0;     // sessions the server greeted
  bool stopped = false;        // the script stopped the server
  bool stranger_sent = false;  // a stranger from another address sent to a port
};

Outcome run_exchange(std::uint16_t port, const Plan& plan, const ServerControls& controls);

}  // namespace tovask::fuzz
