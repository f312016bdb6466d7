#pragma once
// One control connection driven by a fuzzing input: the input's bytes go out
// in the chunks it chose while replies are read and checked as they come,
// and passive ports the replies offer are connected to, as the input says.
// Everything is bounded in time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovask::fuzz {

// What the harness does with a port a 227 or 229 reply offers.
enum class DataMode {
  Ignore,  // never connects
  Hold,    // connects and reads until the server closes, sending nothing
  Write,   // connects, sends the payload, ends its side, reads until the server closes
  Reset,   // connects and resets the connection at once
};

struct Plan {
  std::string_view stream;         // the control bytes
  std::size_t chunks[2] = {1, 1};  // chunk sizes, taken in turn
  bool paced = false;              // chunks end at line ends and wait for earlier replies
  bool linger = false;             // waits for the server to close rather than for quiet
  DataMode data = DataMode::Ignore;
  std::string payload;  // what Write sends
};

// How the exchange went; `error` is set when the server misbehaved.
struct Outcome {
  std::string error;
  std::string received;  // the control bytes, for the report
};

Outcome run_exchange(std::uint16_t port, const Plan& plan);

}  // namespace tovask::fuzz
