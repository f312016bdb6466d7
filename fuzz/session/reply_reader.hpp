#pragma once
// Reads the bytes of a control connection as replies, as a strict client
// would, and says where they stop being well framed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovask::fuzz {

struct Reply {
  int code = 0;
  std::vector<std::string> lines;  // without their CR LF
};

class ReplyReader {
 public:
  // Takes bytes as they arrive, in pieces of any size. Returns false from the
  // first misframed line on (error() says which).
  bool feed(std::string_view bytes);
  // Whether the bytes so far end where a reply ends.
  bool at_reply_end() const { return pending_.empty() && !open_; }
  // The replies completed since the last call.
  std::vector<Reply> take();
  const std::string& error() const { return error_; }

 private:
  bool line(std::string_view text);
  bool fail(std::string why, std::string_view text);

  std::string pending_;        // an unfinished line
  std::optional<Reply> open_;  // a multi-line reply before its last line
  std::vector<Reply> done_;
  std::string error_;
};

// The port a 227 or 229 reply offers, if it names one.
std::optional<unsigned> passive_port(const Reply& reply);

}  // namespace tovask::fuzz
