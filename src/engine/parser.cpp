/*
 * Turns one control line into a Command or a ParseError, keeping no state between calls.
 * parse_command cuts off the line end, splits the word from its argument and looks the word up in
 * kCommands; the rule in that row then decides how with_argument judges the argument, and special
 * handles the commands with a syntax of their own. SITE has no row and goes through parse_site
 * instead. CR unescaping comes before any of these rules, so a stray CR fails even a command that
 * ignores its argument. An InvalidParameter error carries the command's kind, which the other two
 * errors leave empty.
 */
#include "engine/parser.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <utility>

#include "platform/unicode.hpp"

namespace tovask::ftp::engine {

namespace {

// None refuses a non-empty argument, Ignored drops it, Required refuses an empty one, and Special
// leaves the verdict to special(). Optional and Any are handled alike: both pass on whatever came,
// empty or not.
enum class ArgRule { None, Ignored, Required, Optional, Any, Special };

struct Entry {
  std::string_view word;
  CommandKind kind;
  ArgRule rule;
};

// Words must be in upper case, since the lookup compares them with the upper-cased input. Where
// two words share a kind, the first row is the name command_word reports, so QUIT has to stay
// before BYE and PWD before XPWD.
constexpr std::array kCommands = {
    Entry{"USER", CommandKind::User, ArgRule::Any},
    Entry{"PASS", CommandKind::Pass, ArgRule::Any},
    Entry{"ACCT", CommandKind::Acct, ArgRule::Any},
    Entry{"QUIT", CommandKind::Quit, ArgRule::None},
    Entry{"BYE", CommandKind::Quit, ArgRule::None},
    Entry{"NOOP", CommandKind::Noop, ArgRule::None},
    Entry{"HELP", CommandKind::Help, ArgRule::Ignored},
    Entry{"FEAT", CommandKind::Feat, ArgRule::None},
    Entry{"SYST", CommandKind::Syst, ArgRule::Ignored},
    Entry{"STAT", CommandKind::Stat, ArgRule::Optional},
    Entry{"OPTS", CommandKind::Opts, ArgRule::Special},
    Entry{"AUTH", CommandKind::Auth, ArgRule::Special},
    Entry{"PBSZ", CommandKind::Pbsz, ArgRule::Special},
    Entry{"PROT", CommandKind::Prot, ArgRule::Special},
    Entry{"CCC", CommandKind::Ccc, ArgRule::None},
    Entry{"TYPE", CommandKind::Type, ArgRule::Ignored},
    Entry{"STRU", CommandKind::Stru, ArgRule::Special},
    Entry{"MODE", CommandKind::Mode, ArgRule::Special},
    Entry{"ALLO", CommandKind::Allo, ArgRule::Ignored},
    Entry{"REST", CommandKind::Rest, ArgRule::Special},
    Entry{"PWD", CommandKind::Pwd, ArgRule::None},
    Entry{"XPWD", CommandKind::Pwd, ArgRule::None},
    Entry{"CWD", CommandKind::Cwd, ArgRule::Required},
    Entry{"XCWD", CommandKind::Cwd, ArgRule::Required},
    Entry{"CDUP", CommandKind::Cdup, ArgRule::None},
    Entry{"MKD", CommandKind::Mkd, ArgRule::Required},
    Entry{"XMKD", CommandKind::Mkd, ArgRule::Required},
    Entry{"RMD", CommandKind::Rmd, ArgRule::Required},
    Entry{"DELE", CommandKind::Dele, ArgRule::Required},
    Entry{"RNFR", CommandKind::Rnfr, ArgRule::Required},
    Entry{"RNTO", CommandKind::Rnto, ArgRule::Required},
    Entry{"SIZE", CommandKind::Size, ArgRule::Required},
    Entry{"MDTM", CommandKind::Mdtm, ArgRule::Required},
    Entry{"MLST", CommandKind::Mlst, ArgRule::Optional},
    Entry{"PASV", CommandKind::Pasv, ArgRule::None},
    Entry{"EPSV", CommandKind::Epsv, ArgRule::Ignored},
    Entry{"PORT", CommandKind::Port, ArgRule::Required},
    Entry{"RETR", CommandKind::Retr, ArgRule::Required},
    Entry{"STOR", CommandKind::Stor, ArgRule::Required},
    Entry{"APPE", CommandKind::Appe, ArgRule::Required},
    Entry{"STOU", CommandKind::Stou, ArgRule::None},
    Entry{"LIST", CommandKind::List, ArgRule::Special},
    Entry{"NLST", CommandKind::Nlst, ArgRule::Special},
    Entry{"MLSD", CommandKind::Mlsd, ArgRule::Optional},
    Entry{"ABOR", CommandKind::Abor, ArgRule::None},
    Entry{"MFMT", CommandKind::Mfmt, ArgRule::Special},
};

// Changes only a to z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Takes off at most one LF and then one CR, in that order: "NOOP\r\n", "NOOP\n" and "NOOP\r" all
// give "NOOP". A second CR stays and is left to the CR rule.
std::string_view strip_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// CR NUL stands for CR; any other CR makes the argument malformed.
std::optional<std::string> unescape_cr(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r') {
      out += raw[i];
      continue;
    }
    // The bounds test comes first: a CR as the last byte has no partner to look at and is refused
    // too.
    if (i + 1 >= raw.size() || raw[i + 1] != '\0') return std::nullopt;
    out += '\r';
    // Steps over the NUL, so the four bytes a, CR, NUL, b come out as the three bytes a, CR, b.
    ++i;
  }
  return out;
}

ParseError invalid(CommandKind kind) {
  return {ParseError::Kind::InvalidParameter, kind};
}

std::optional<std::uint64_t> parse_offset(std::string_view s) {
  // from_chars takes no plus sign, so one is removed here; "+100" gives 100, while "+" and "++1"
  // give nothing.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // Refuses a number beyond 64 bits as well as trailing text: "12x" stops at the x, short of the
  // end.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// LIST and NLST: leading words that begin with a hyphen are options and are
// skipped with the blanks after them; the rest, blanks included, is the path
// ("-la Yeni Klasör" gives "Yeni Klasör"). A name that itself begins with a
// hyphen can still be reached as "./-name".
std::string listing_path(std::string_view arg) {
  while (!arg.empty() && arg.front() == '-') {
    std::size_t end = arg.find(' ');
    if (end == std::string_view::npos) return {};
    arg.remove_prefix(end);
    // With only blanks left the search returns npos, which min turns into the remaining size, so
    // the path ends up empty rather than remove_prefix running past the end.
    arg.remove_prefix(std::min(arg.find_first_not_of(' '), arg.size()));
  }
  return std::string(arg);
}

// "{time} {path}": the path is everything after the first blank.
ParseResult mfmt(std::string_view arg) {
  const std::size_t blank = arg.find(' ');
  // Both a missing path and an empty one are refused. Only one blank separates, so further blanks
  // belong to the path.
  if (blank == std::string_view::npos || blank + 1 == arg.size()) return invalid(CommandKind::Mfmt);
  auto time = parse_mfmt_time(arg.substr(0, blank));
  if (!time) return invalid(CommandKind::Mfmt);
  Command cmd{CommandKind::Mfmt, std::string(arg.substr(blank + 1))};
  cmd.time = *time;
  return cmd;
}

// The number written by `width` ASCII digits at text[pos], or -1.
int digits(std::string_view text, std::size_t pos, std::size_t width) {
  int v = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    // Running off the end counts as a bad digit, so callers need not check the length first. They
    // ask for four digits at most, which keeps v far from overflow.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> values) {
  for (auto v : values) {
    if (s == v) return true;
  }
  return false;
}

ParseResult special(CommandKind kind, std::string arg) {
  Command cmd{kind, {}};
  switch (kind) {
    case CommandKind::Opts:
      // The comparison is exact: all upper or all lower case is accepted, a mix such as "Utf8 on"
      // is not.
      if (one_of(arg, {"UTF8 ON", "utf8 on"})) return Command{kind, {}, 0, OptsValue::Utf8On};
      if (one_of(arg, {"UTF8 OFF", "utf8 off"})) return Command{kind, {}, 0, OptsValue::Utf8Off};
      return invalid(kind);
    case CommandKind::Auth:
      // Unlike OPTS, the argument matches in any case. The command goes out without it, so the
      // caller cannot tell TLS from SSL.
      if (one_of(ascii_upper(arg), {"TLS", "SSL"})) return cmd;
      return invalid(kind);
    case CommandKind::Pbsz:
      if (arg == "0") return cmd;
      return invalid(kind);
    case CommandKind::Prot:
      if (one_of(arg, {"C", "S", "E", "P"})) return cmd;
      return invalid(kind);
    case CommandKind::Stru:
      if (one_of(arg, {"F", "R", "P"})) return Command{kind, std::move(arg)};
      return invalid(kind);
    case CommandKind::Mode:
      if (one_of(arg, {"S", "B", "C"})) return Command{kind, std::move(arg)};
      return invalid(kind);
    case CommandKind::Rest:
      if (auto off = parse_offset(arg)) return Command{kind, {}, *off};
      return invalid(kind);
    case CommandKind::List:
    case CommandKind::Nlst:
      return Command{kind, listing_path(arg)};
    case CommandKind::Mfmt:
      return mfmt(arg);
    // A row marked Special needs a case above; without one its command is refused whatever the
    // argument.
    default:
      return invalid(kind);
  }
}

ParseResult with_argument(const Entry& entry, std::string arg) {
  switch (entry.rule) {
    case ArgRule::None:
      // "NOOP " still passes, because the blank is the separator and leaves an empty argument.
      if (!arg.empty()) return invalid(entry.kind);
      return Command{entry.kind, {}};
    case ArgRule::Ignored:
      return Command{entry.kind, {}};
    case ArgRule::Required:
      if (arg.empty()) return invalid(entry.kind);
      return Command{entry.kind, std::move(arg)};
    case ArgRule::Optional:
    case ArgRule::Any:
      return Command{entry.kind, std::move(arg)};
    case ArgRule::Special:
      return special(entry.kind, std::move(arg));
  }
  return invalid(entry.kind);
}

const Entry* find_entry(std::string_view word) {
  for (const Entry& e : kCommands) {
    if (e.word == word) return &e;
  }
  return nullptr;
}

// "SITE MD5 {path}" is the only SITE command served.
ParseResult parse_site(std::string_view raw_arg) {
  std::size_t blank = raw_arg.find(' ');
  // Without a blank, substr(0, npos) takes the whole argument. A bare "SITE" gives an empty word
  // and so ends as an unknown command, not as a bad parameter.
  std::string sub = ascii_upper(raw_arg.substr(0, blank));
  if (sub != "MD5") return ParseError{ParseError::Kind::UnknownCommand, std::nullopt};
  std::string_view rest =
      blank == std::string_view::npos ? std::string_view{} : raw_arg.substr(blank + 1);
  auto unescaped = unescape_cr(rest);
  if (!unescaped) return invalid(CommandKind::SiteMd5);
  if (unescaped->empty()) return invalid(CommandKind::SiteMd5);
  return Command{CommandKind::SiteMd5, platform::utf8_lossy(*unescaped)};
}

}  // namespace

ParseResult parse_command(std::string_view line) {
  line = strip_line_end(line);
  std::size_t sep = line.find_first_of(" \r");
  std::string_view word = line.substr(0, sep);
  if (!platform::is_valid_utf8(word))
    return ParseError{ParseError::Kind::InvalidUtf8, std::nullopt};
  std::string upper = ascii_upper(word);
  // A CR right after the word belongs to the argument, where the CR rule judges it.
  std::string_view raw_arg;
  // Only one blank is dropped, so "CWD  a" asks for " a". For "NOOP\rX" the argument is "\rX",
  // which unescape_cr then refuses.
  if (sep != std::string_view::npos) raw_arg = line.substr(line[sep] == ' ' ? sep + 1 : sep);

  if (upper == "SITE") return parse_site(raw_arg);
  const Entry* entry = find_entry(upper);
  // The word is judged before the argument, so an unknown word with a malformed argument is
  // reported as unknown.
  if (entry == nullptr) return ParseError{ParseError::Kind::UnknownCommand, std::nullopt};

  auto unescaped = unescape_cr(raw_arg);
  if (!unescaped) return invalid(entry->kind);
  if (entry->kind == CommandKind::User || entry->kind == CommandKind::Pass) {
    // Credentials have to arrive exactly as sent: a lossy conversion could turn different bytes
    // into the same name or password. Other arguments are converted rather than refused.
    if (!platform::is_valid_utf8(*unescaped)) {
      return ParseError{ParseError::Kind::InvalidUtf8, std::nullopt};
    }
    return with_argument(*entry, std::move(*unescaped));
  }
  return with_argument(*entry, platform::utf8_lossy(*unescaped));
}

std::optional<FileTime> parse_mfmt_time(std::string_view text) {
  using namespace std::chrono;
  // Allows 14 characters, or 16 to 18 with a dot at index 14. Fifteen would be a dot with no
  // digits after it. The size tests come first, so text[14] is read only when it exists.
  if (text.size() != 14 && (text.size() < 16 || text.size() > 18 || text[14] != '.')) {
    return std::nullopt;
  }
  const int y = digits(text, 0, 4), mo = digits(text, 4, 2), d = digits(text, 6, 2);
  const int h = digits(text, 8, 2), mi = digits(text, 10, 2), s = digits(text, 12, 2);
  // Also catches the -1 of digits() for every field, which must happen before month and day are
  // cast to unsigned. Their upper limits are left to date.ok().
  if (y < 0 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) {
    return std::nullopt;
  }
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                            day{static_cast<unsigned>(d)}};
  // Refuses month 13 or day 0, and 29 February outside leap years.
  if (!date.ok()) return std::nullopt;
  int ms = 0;
  if (text.size() > 14) {
    const std::size_t width = text.size() - 15;
    ms = digits(text, 15, width);
    if (ms < 0) return std::nullopt;
    // Each missing place multiplies by ten: ".05" has width 2 and reads as 5, then becomes 50 ms;
    // three digits stay as they are.
    for (std::size_t i = width; i < 3; ++i) ms *= 10;  // ".5" is half a second
  }
  return sys_days{date} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

std::string_view command_word(CommandKind kind) {
  // SITE MD5 has no row in the table, so its name is given here.
  if (kind == CommandKind::SiteMd5) return "SITE MD5";
  for (const Entry& e : kCommands) {
    if (e.kind == kind) return e.word;
  }
  return "?";
}

// Lists what is allowed, so a new kind needs a login until it is added here.
bool allowed_before_login(CommandKind kind) {
  switch (kind) {
    case CommandKind::User:
    case CommandKind::Pass:
    case CommandKind::Help:
    case CommandKind::Noop:
    case CommandKind::Feat:
    case CommandKind::Opts:
    case CommandKind::Quit:
    case CommandKind::Auth:
    case CommandKind::Pbsz:
    case CommandKind::Prot:
      return true;
    default:
      return false;
  }
}

}  // namespace tovask::ftp::engine
