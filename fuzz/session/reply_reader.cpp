/*
 * Splits a control connection's bytes into CR LF lines and groups those into replies, stopping at
 * the first line that breaks the framing. feed() hands each finished line to line(), which
 * completes a reply or extends the open one, and take() hands over the completed ones. An error is
 * final: every later feed() returns false.
 */
#include "session/reply_reader.hpp"

#include <cstdio>
#include <utility>

#include "platform/unicode.hpp"

namespace tovask::fuzz {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "ddd" with a first digit of 1 to 5, the classes of reply there are.
std::optional<int> reply_code(std::string_view text) {
  if (text.size() < 3 || text[0] < '1' || text[0] > '5' || !is_digit(text[1]) ||
      !is_digit(text[2])) {
    return std::nullopt;
  }
  return (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
}

}  // namespace

bool ReplyReader::feed(std::string_view bytes) {
  if (!error_.empty()) return false;
  pending_.append(bytes);
  std::size_t start = 0;
  for (std::size_t lf; (lf = pending_.find('\n', start)) != std::string::npos; start = lf + 1) {
    std::string_view whole(pending_.data() + start, lf + 1 - start);
    // The view includes the LF, so a lone LF has size 1 and fails before the CR is looked for.
    if (whole.size() < 2 || whole[whole.size() - 2] != '\r') return fail("LF without CR", whole);
    if (!line(whole.substr(0, whole.size() - 2))) return false;
  }
  // Erased only after the loop, since the views passed to line() point into pending_. An
  // unfinished line stays for the next call.
  pending_.erase(0, start);
  return true;
}

bool ReplyReader::line(std::string_view text) {
  // Every text a reply carries is UTF-8, names from the folder included.
  if (!platform::is_valid_utf8(text)) return fail("not UTF-8", text);
  if (open_) {
    // Only the last line of a multi-line reply may begin with a digit: any
    // other would read as the start of a reply of its own.
    if (text.size() >= 4 && text.substr(0, 3) == std::to_string(open_->code) && text[3] == ' ') {
      open_->lines.emplace_back(text);
      done_.push_back(std::move(*open_));
      open_.reset();
      return true;
    }
    if (!text.empty() && is_digit(text[0])) return fail("digit inside a multi-line reply", text);
    open_->lines.emplace_back(text);
    return true;
  }
  auto code = reply_code(text);
  if (!code) return fail("no reply code", text);
  // The size test comes first, as a bare "200" has no text[3] to read.
  if (text.size() == 3 || text[3] == ' ') {
    done_.push_back(Reply{*code, {std::string(text)}});
    return true;
  }
  if (text[3] != '-') return fail("code not followed by a blank or a hyphen", text);
  open_ = Reply{*code, {std::string(text)}};
  return true;
}

bool ReplyReader::fail(std::string why, std::string_view text) {
  error_ = std::move(why) + ": \"";
  // At most 200 bytes are quoted. The backslash is escaped too, as \x5c, so that an escape can't
  // be mistaken for text received.
  for (unsigned char c : text.substr(0, 200)) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      error_ += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      error_ += hex;
    }
  }
  error_ += '"';
  return false;
}

std::vector<Reply> ReplyReader::take() {
  return std::exchange(done_, {});
}

// Reads the last line, so the reply must hold at least one.
std::optional<unsigned> passive_port(const Reply& reply) {
  const std::string& text = reply.lines.back();
  unsigned port = 0;
  if (reply.code == 227) {
    auto open = text.find('(');
    unsigned h[4], p1, p2;
    if (open == std::string::npos ||
        std::sscanf(text.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h[0], &h[1], &h[2], &h[3], &p1,
                    &p2) != 6 ||
        p1 > 255 || p2 > 255) {
      return std::nullopt;
    }
    // "(127,0,0,1,82,108)" gives 82 * 256 + 108 = 21100. The four address numbers are parsed but
    // not used.
    port = p1 * 256 + p2;
  } else if (reply.code == 229) {
    auto open = text.find("(|||");
    if (open == std::string::npos || std::sscanf(text.c_str() + open, "(|||%u|)", &port) != 1) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace tovask::fuzz
