#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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
};

enum class OptsValue { Utf8On, Utf8Off };

// One parsed command line. `arg` is the decoded argument; for LIST it is the
// path word (options removed), for REST the number is in `offset`.
struct Command {
  CommandKind kind;
  std::string arg;
  std::uint64_t offset = 0;
  OptsValue opts = OptsValue::Utf8On;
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

// Whether the command may be used before login.
bool allowed_before_login(CommandKind kind);

}  // namespace tovask::ftp::engine
