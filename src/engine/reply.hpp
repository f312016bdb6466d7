#pragma once
#include <string>
#include <vector>

namespace tovask::ftp::engine {

// One reply: a single line, or a multi-line reply with any number of lines.
struct FtpReply {
  int code = 0;
  std::vector<std::string> lines;
  bool multi_line = false;

  static FtpReply single(int code, std::string text) { return {code, {std::move(text)}, false}; }
  static FtpReply multi(int code, std::vector<std::string> lines) {
    return {code, std::move(lines), true};
  }

  // The exact bytes sent on the control connection.
  std::string wire() const;
};

// The usual single-line reply.
inline FtpReply reply(int code, std::string text) {
  return FtpReply::single(code, std::move(text));
}

}  // namespace tovask::ftp::engine
