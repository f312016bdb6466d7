#pragma once
// An input's control stream as the harness reads it: bytes for the server,
// cut by the harness's own operations. An operation is the byte 0xF8, which
// UTF-8 never uses, followed by a letter; the server never sees either:
//
//   a  what follows goes to the first session
//   b  what follows goes to the second session, connected when first used
//   x  the current session's client connects to the other session's
//      latest passive port, as a stranger would
//   k  the current session is cut off, as the window's button does
//   s  the server stops
//   z  the current session's later data connections have a small receive
//      buffer and read nothing for a short while (the server waits)
//   Z  the same for longer than the server waits for a stalled transfer
//   w  nothing but a wait until the server has caught up
//
// Any other letter after the mark is dropped with it.
#include <string_view>
#include <vector>

namespace tovask::fuzz {

inline constexpr char kOpMark = '\xf8';

enum class Op { Send, First, Second, Cross, CutOff, Stop, StallShort, StallLong, Wait };

struct Step {
  Op op = Op::Send;
  std::string_view bytes;  // what Send sends
};

std::vector<Step> read_script(std::string_view stream);

}  // namespace tovask::fuzz
