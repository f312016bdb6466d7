#include "engine/wildcard.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "platform/unicode.hpp"
#include "platform/utf_convert.hpp"

namespace tovask::ftp::engine {

namespace {

// One character of a name or a pattern: its code point and, when case is
// folded, its lower-case form (a few code points at most: "İ" has two).
struct Char {
  char32_t cp = 0;
  std::u32string key;
};

std::u32string fold(char32_t cp) {
  if (cp < 0x80) {
    return std::u32string(1, (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp);
  }
  return platform::utf8_to_utf32(platform::to_lower_full(platform::utf32_to_utf8({&cp, 1})));
}

std::vector<Char> characters(std::string_view text, NameCase rule) {
  std::vector<Char> out;
  for (char32_t cp : platform::utf8_to_utf32(text)) {
    out.push_back(Char{cp, rule == NameCase::Folded ? fold(cp) : std::u32string()});
  }
  return out;
}

bool same(const Char& a, const Char& b, NameCase rule) {
  return rule == NameCase::Folded ? a.key == b.key : a.cp == b.cp;
}

}  // namespace

struct Wildcard::Token {
  enum class Kind { Star, One, Literal, Set };
  struct Range {
    Char low, high;
  };
  Kind kind;
  Char literal;               // Literal
  bool negated = false;       // Set
  std::vector<Range> ranges;  // Set: a single character is a range of one

  bool matches(const Char& c, NameCase rule) const {
    switch (kind) {
      case Kind::Star:
        return false;
      case Kind::One:
        return true;
      case Kind::Literal:
        return same(literal, c, rule);
      case Kind::Set:
        break;
    }
    bool in = std::any_of(ranges.begin(), ranges.end(),
                          [&](const Range& r) { return in_range(r, c, rule); });
    return in != negated;
  }

  static bool in_range(const Range& r, const Char& c, NameCase rule) {
    if (r.low.cp <= c.cp && c.cp <= r.high.cp) return true;
    if (rule == NameCase::Exact) return false;
    if (r.low.cp == r.high.cp) return same(r.low, c, rule);
    // A range compares lower-case forms where each is one code point: "a-z"
    // then holds "Q", and "A-Z" holds "q".
    if (c.key.size() != 1 || r.low.key.size() != 1 || r.high.key.size() != 1) return false;
    return r.low.key[0] <= c.key[0] && c.key[0] <= r.high.key[0];
  }
};

namespace {

using Token = Wildcard::Token;

// The set that starts after the "[" at chars[open], or nothing when no "]"
// closes it. `end` is set past the "]".
std::optional<Token> read_set(const std::vector<Char>& chars, std::size_t open, std::size_t& end) {
  Token set{Token::Kind::Set, {}, false, {}};
  std::size_t i = open + 1;
  if (i < chars.size() && chars[i].cp == '!') {
    set.negated = true;
    ++i;
  }
  const std::size_t first = i;
  for (; i < chars.size(); ++i) {
    if (chars[i].cp == ']' && i > first) {
      end = i + 1;
      return set;
    }
    const bool range = i + 2 < chars.size() && chars[i + 1].cp == '-' && chars[i + 2].cp != ']';
    if (range) {
      set.ranges.push_back({chars[i], chars[i + 2]});
      i += 2;
    } else {
      set.ranges.push_back({chars[i], chars[i]});
    }
  }
  return std::nullopt;
}

}  // namespace

Wildcard::Wildcard(std::string_view pattern, NameCase rule) : rule_(rule) {
  const std::vector<Char> chars = characters(pattern, rule);
  for (std::size_t i = 0; i < chars.size();) {
    const char32_t cp = chars[i].cp;
    if (cp == '*') {
      // Several stars in a row match what one does.
      if (tokens_.empty() || tokens_.back().kind != Token::Kind::Star) {
        tokens_.push_back(Token{Token::Kind::Star, {}, false, {}});
      }
      ++i;
    } else if (cp == '?') {
      tokens_.push_back(Token{Token::Kind::One, {}, false, {}});
      ++i;
    } else if (std::size_t end = 0; cp == '[') {
      if (auto set = read_set(chars, i, end)) {
        tokens_.push_back(std::move(*set));
        i = end;
      } else {
        tokens_.push_back(Token{Token::Kind::Literal, chars[i], false, {}});
        ++i;
      }
    } else {
      tokens_.push_back(Token{Token::Kind::Literal, chars[i], false, {}});
      ++i;
    }
  }
}

Wildcard::~Wildcard() = default;
Wildcard::Wildcard(Wildcard&&) noexcept = default;
Wildcard& Wildcard::operator=(Wildcard&&) noexcept = default;

bool Wildcard::matches(std::string_view name) const {
  const std::vector<Char> chars = characters(name, rule_);
  if (!chars.empty() && chars.front().cp == '.') {
    const bool dot_first = !tokens_.empty() && tokens_.front().kind == Token::Kind::Literal &&
                           tokens_.front().literal.cp == '.';
    if (!dot_first) return false;
  }
  // Every token but a star takes exactly one character, so on a mismatch only
  // the last star needs to take one character more: no token before it can
  // do better. That bounds the work by name length times pattern length.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t t = 0, n = 0, star = kNone, star_n = 0;
  while (n < chars.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::Star) {
      star = t++;
      star_n = n;
    } else if (t < tokens_.size() && tokens_[t].matches(chars[n], rule_)) {
      ++t;
      ++n;
    } else if (star != kNone) {
      t = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::Star) ++t;
  return t == tokens_.size();
}

NameCase native_name_case() {
  return platform::native_path_style() == platform::PathStyle::Windows ? NameCase::Folded
                                                                       : NameCase::Exact;
}

bool has_wildcard(std::string_view component) {
  return component.find_first_of("*?[") != std::string_view::npos;
}

bool wildcard_match(std::string_view pattern, std::string_view name, NameCase rule) {
  return Wildcard(pattern, rule).matches(name);
}

PatternPath split_pattern_path(std::string_view path, platform::PathStyle style) {
  std::size_t cut = path.size();
  while (cut > 0 && !platform::is_separator(style, path[cut - 1])) --cut;
  return PatternPath{std::string(path.substr(0, cut)), std::string(path.substr(cut))};
}

std::vector<DirEntry> matching_entries(std::span<const DirEntry> entries, std::string_view pattern,
                                       NameCase rule) {
  const Wildcard wildcard(pattern, rule);
  std::vector<DirEntry> out;
  for (const DirEntry& e : entries) {
    if (wildcard.matches(e.name)) out.push_back(e);
  }
  // std::string compares as unsigned bytes: the order of the names' UTF-8.
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace tovask::ftp::engine
