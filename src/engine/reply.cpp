/*
 * Turns a reply's code and lines into the bytes sent, every line ended by CRLF.
 */
#include "engine/reply.hpp"

#include <fmt/format.h>

namespace tovask::ftp::engine {

namespace {

bool starts_with_digit(const std::string& s) {
  return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

}  // namespace

std::string FtpReply::wire() const {
  if (!multi_line) {
    const std::string& text = lines.empty() ? std::string() : lines.front();
    if (text.empty()) return fmt::format("{}\r\n", code);
    return fmt::format("{} {}\r\n", code, text);
  }
  if (lines.empty()) return fmt::format("{} \r\n", code);
  if (lines.size() == 1) return fmt::format("{} {}\r\n", code, lines.front());
  // A dash after the code opens the reply and a space ends it: code 211 with a, b, c gives
  // "211-a", "b", "211 c".
  std::string out = fmt::format("{}-{}\r\n", code, lines.front());
  // The first and last lines carry the code, so the loop skips them.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    // A middle line starting with a digit could be mistaken for a reply code.
    if (starts_with_digit(lines[i])) out += ' ';
    out += lines[i];
    out += "\r\n";
  }
  out += fmt::format("{} {}\r\n", code, lines.back());
  return out;
}

}  // namespace tovask::ftp::engine
