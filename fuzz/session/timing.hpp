#pragma once
// How long the client side waits for what, in one place: the waits of one
// input add up, and together they must stay well under a second for most
// inputs and under the fuzzer's timeout for all.
#include <chrono>

namespace tovask::fuzz {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Nothing new for this long after the last byte went out, with every line
// answered: the server is done with the input.
inline constexpr milliseconds kQuiet{10};
// The same while lines are unanswered; the server's own timeouts for data
// connections (fuzz_server.cpp) are shorter, so this is only reached when
// the client holds things up (a data connection it keeps open).
inline constexpr milliseconds kOwedQuiet{200};
// A lingering input waits this long for the server to close, enough for the
// server's idle and line timeouts to fire.
inline constexpr milliseconds kLinger{300};
// A server that has not greeted by then is stuck.
inline constexpr milliseconds kGreetingLimit{2000};
// The longest an input runs once greeted; a server that keeps talking is cut off.
inline constexpr milliseconds kLimit{2000};
// A paced input sends its next chunk once every line sent so far is
// answered, as a client that waits for replies would, or after this long
// without news.
inline constexpr milliseconds kPaceLimit{100};
// An operation of the script waits for the server to fall quiet: kQuiet
// with every line answered, this long while a line waits for its reply
// (a transfer under way, a data connection awaited). Shorter than the
// server's waits for data connections (50 ms), so that an operation can
// land inside them, and than a short stall, for the same reason.
inline constexpr milliseconds kOpPatience{30};
// How long a data connection that stalls reads nothing: less than the
// server's patience with a transfer in which nothing moves (100 ms), and more.
inline constexpr milliseconds kShortStall{60};
inline constexpr milliseconds kLongStall{160};
// Once a session is cut off or the server stops, each of its connections
// must end within this.
inline constexpr milliseconds kEndLimit{1000};
// Meanwhile such a client sends a NOOP this often: a session that the
// cut-off or the stop left running is then never idle long enough for its
// own timeout to end it, and shows.
inline constexpr milliseconds kKeepAlive{50};

}  // namespace tovask::fuzz
