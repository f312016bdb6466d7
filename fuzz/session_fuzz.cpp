// Whole sessions on a real server over loopback, on a real folder: any bytes,
// cut into any chunks, sent by one client or two, leave the server running
// and healthy, every reply well framed, no command failing inside, nothing
// changed outside the user's folder, no canary from outside it reaching any
// connection, and every connection ended once its session is cut off or the
// server stops, which stops cleanly.
//
// An input is four bytes of plan, then the script (session/script.hpp: the
// control bytes, with the harness's own operations between them):
//   0, 1  two chunk sizes (the byte plus one), taken in turn
//   2     bits 0-1: what to do with offered passive ports (DataMode: ignore,
//         hold, write, reset); bit 2: paced; bits 3-6 all set: linger;
//         bit 7: the second session comes from the first one's address
//   3     the length of the payload a write sends, in steps of 16 bytes
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "session/exchange.hpp"
#include "session/fuzz_server.hpp"
#include "session/tree.hpp"

using namespace tovask::fuzz;

namespace {

// How long a session may take to end once its client closed; its storage
// calls finish first, and they are quick on a small folder.
constexpr std::chrono::milliseconds kSessionEndLimit{3000};
// How long a stop may take: the server's own grace (fuzz_server.cpp) and a
// little more, so that a stop that overruns it reads as the server's error.
constexpr std::chrono::milliseconds kStopLimit{3000};

Plan read_plan(const std::uint8_t* data, std::size_t size) {
  std::uint8_t head[4] = {};
  for (std::size_t i = 0; i < 4 && i < size; ++i) head[i] = data[i];
  Plan plan;
  if (size > 4) plan.stream = std::string_view(reinterpret_cast<const char*>(data) + 4, size - 4);
  plan.chunks[0] = head[0] + 1u;
  plan.chunks[1] = head[1] + 1u;
  plan.data = static_cast<DataMode>(head[2] & 3);
  plan.paced = (head[2] & 4) != 0;
  plan.linger = (head[2] & 0x78) == 0x78;
  plan.second_shares_address = (head[2] & 0x80) != 0;
  // Lines of both ends, a lone CR and a non-ASCII letter, for ASCII-mode
  // conversion to chew on.
  static constexpr std::string_view kText = "satır bir\r\niki\nüç\r";
  for (std::size_t i = 0; i < head[3] * 16u; ++i) plan.payload += kText[i % kText.size()];
  return plan;
}

std::string escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n' || (c >= 0x20 && c < 0x7f && c != '\\')) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

[[noreturn]] void finding(const Tree& tree, const std::string& what, const std::string& received) {
  tree.remove();
  std::fprintf(stderr, "session fuzz: %s\n", what.c_str());
  if (!received.empty()) {
    constexpr std::size_t kShown = 4096;
    std::fprintf(stderr, "received (%zu bytes, the last %zu shown):\n%s\n", received.size(),
                 std::min(received.size(), kShown),
                 escaped(std::string_view(received).substr(received.size() -
                                                           std::min(received.size(), kShown)))
                     .c_str());
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // SESSION_FUZZ_SHOW=1 prints the server's log and what it answered, to
  // read a reproducer.
  static const bool show = std::getenv("SESSION_FUZZ_SHOW") != nullptr;
  // SESSION_FUZZ_TOLERATE_INTERNAL=1 lets a command that throws pass, while
  // one is known and awaits its fix.
  static const bool tolerate_internal = std::getenv("SESSION_FUZZ_TOLERATE_INTERNAL") != nullptr;
  // Laid out by the first input and removed at exit; the server runs to the
  // end, or to an input's stop, after which a fresh one serves the next.
  static const Tree tree;
  static FuzzServer& server = *new FuzzServer(tree, show);
  static const ServerControls controls{
      [](const std::string& address) { return server.cut_off(address); },
      [] { server.request_stop(); }};
  static std::size_t greeted = 0;
  tree.reset_user_folder();
  Plan plan = read_plan(data, size);
  plan.secrets = tree.secrets();
  Outcome out = run_exchange(server.port(), plan, controls);
  if (show) std::fprintf(stderr, "%s\n", escaped(out.received).c_str());
  if (!out.error.empty()) finding(tree, out.error, out.received);
  if (out.stopped) {
    if (auto why = server.finish_stop(kStopLimit); !why.empty()) {
      finding(tree, "the server did not stop cleanly: " + why, out.received);
    }
  }
  // The next input needs a server with no session left over.
  greeted += out.greeted;
  if (!server.wait_sessions_ended(greeted, kSessionEndLimit)) {
    finding(tree, "a session still runs after its client left", out.received);
  }
  if (auto failures = server.take_internal_failures(); !failures.empty() && !tolerate_internal) {
    finding(tree, "the server failed inside: " + failures.front(), out.received);
  }
  if (auto changes = tree.changes_outside(); !changes.empty()) {
    finding(tree, "something changed outside the user's folder\n" + changes, out.received);
  }
  if (out.stranger_sent) {
    if (auto file = tree.file_holding(kStrangerText); !file.empty()) {
      finding(tree, "a stranger's bytes were stored in " + file, out.received);
    }
  }
  return 0;
}
