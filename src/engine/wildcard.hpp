#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage_types.hpp"
#include "platform/paths.hpp"

namespace tovask::ftp::engine {

// Wildcards in the last component of a listing path, as clients send them
// with NLST and LIST ("NLST *.txt", "mget *"):
//   *      any run of characters, also none
//   ?      exactly one character
//   [...]  one character of the set: single characters and ranges such as
//          a-z; "[!...]" is the negated set. A "]" right after "[" or "[!"
//          belongs to the set, and so does a "-" at either end of it.
// A "[" without its closing "]" is an ordinary character; there is no escape
// character. A character is one UTF-8 code point, never a byte. A name that
// begins with "." is matched only by a pattern that begins with ".", so "*"
// leaves hidden files out. Matching takes time linear in the name's length
// for a given pattern, whatever the pattern.

// How names compare: byte for byte (POSIX file systems), or with each
// character folded to lower case by the mapping user names use (Windows).
enum class NameCase { Exact, Folded };

// The rule of the file system the server runs on.
NameCase native_name_case();

// Whether a path component holds "*", "?" or "[", and so is read as a pattern.
bool has_wildcard(std::string_view component);

// One pattern, read once and matched against many names.
class Wildcard {
 public:
  explicit Wildcard(std::string_view pattern, NameCase rule = native_name_case());
  ~Wildcard();
  Wildcard(Wildcard&&) noexcept;
  Wildcard& operator=(Wildcard&&) noexcept;

  bool matches(std::string_view name) const;

  struct Token;  // one "*", "?", set or character; defined with the matching

 private:
  std::vector<Token> tokens_;
  NameCase rule_;
};

// A pattern against one name; for many names build a Wildcard once.
bool wildcard_match(std::string_view pattern, std::string_view name,
                    NameCase rule = native_name_case());

// A client path cut before its last component. `folder` is kept exactly as
// the client wrote it, separator included ("sub/" of "sub/*.txt", "" of
// "*.txt"), so that NLST can put it in front of each matching name as the
// client expects ("sub/a.txt"). Wildcards in `folder` have no meaning.
struct PatternPath {
  std::string folder;
  std::string last;
};
PatternPath split_pattern_path(std::string_view path,
                               platform::PathStyle style = platform::native_path_style());

// The entries of one folder (as Storage::list gives them) whose names match
// `pattern`, in ascending byte order of their names.
std::vector<DirEntry> matching_entries(std::span<const DirEntry> entries, std::string_view pattern,
                                       NameCase rule = native_name_case());

}  // namespace tovask::ftp::engine
