#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/storage_types.hpp"

namespace tovask::ftp::engine {

enum class CommandKind {
  User,
  Pass,
  Acct,
  Quit,
  Noop,
  Help,
  Feat,
  Syst,
  Stat,
  Opts,
  Auth,
  Pbsz,
  Prot,
  Ccc,
  Type,
  Stru,
  Mode,
  Allo,
  Rest,
  Pwd,
  Cwd,
  Cdup,
  Mkd,
  Rmd,
  Dele,
  Rnfr,
  Rnto,
  Size,
  Mdtm,
  SiteMd5,
  Mlst,
  Pasv,
  Epsv,
  Port,
  Retr,
  Stor,
  Appe,
  Stou,
  List,
  Nlst,
  Mlsd,
  Abor,
  Mfmt,
};

enum class OptsValue { Utf8On, Utf8Off };

// One parsed command line. `arg` is the decoded argument; for LIST and NLST
// it is the path after the options, for MFMT the path after the time. REST's
// number is in `offset`, MFMT's time in `time`.
struct Command {
  CommandKind kind;
  std::string arg;
  std::uint64_t offset = 0;
  OptsValue opts = OptsValue::Utf8On;
  FileTime time{};
  bool has_arg() const { return !arg.empty(); }
};

struct ParseError {
  enum class Kind {
    InvalidUtf8,       // 500 "Invalid UTF8 in command", then close
    UnknownCommand,    // 500 "Command not implemented" (530 before login)
    InvalidParameter,  // 501 "Invalid Parameter" (530 before login if the command needs it)
  };
  Kind kind;
  std::optional<CommandKind> command;  // known for InvalidParameter
};

using ParseResult = std::variant<Command, ParseError>;

// Parses one line, line end included or not. Pure: no I/O.
ParseResult parse_command(std::string_view line);

// MFMT's time, in UTC as MDTM reports it: "YYYYMMDDHHMMSS", optionally
// followed by "." and one to three digits of a second (".5" is 500 ms);
// exactly those digits, a real calendar date (leap days included) and a time
// of day from 00:00:00 to 23:59:59. Nothing for anything else, which the
// parser answers as a malformed argument.
std::optional<FileTime> parse_mfmt_time(std::string_view text);

// Whether the command may be used before login.
bool allowed_before_login(CommandKind kind);

// The command's name as a client writes it ("PWD" rather than "XPWD"); static.
std::string_view command_word(CommandKind kind);

}  // namespace tovask::ftp::engine
