// Command lines as a client may send them: parsing never fails in another way
// than with a parse error, and what it hands on is well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "engine/parser.hpp"
#include "platform/unicode.hpp"

using namespace tovask;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  // The session hands over one line at a time: up to and with the first LF.
  if (auto lf = line.find('\n'); lf != std::string_view::npos) line = line.substr(0, lf + 1);
  auto parsed = ftp::engine::parse_command(line);
  if (auto* cmd = std::get_if<ftp::engine::Command>(&parsed)) {
    // Arguments reach paths, replies and the activity log: always UTF-8,
    // and never with a line break that could forge another reply line.
    if (!platform::is_valid_utf8(cmd->arg)) std::abort();
    if (cmd->arg.find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
