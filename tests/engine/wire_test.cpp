// Pure pieces of the control connection: reply framing, the command parser,
// virtual path resolution and the storage failure replies.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>

#include "engine/parser.hpp"
#include "engine/reply.hpp"
#include "engine/storage_types.hpp"
#include "engine/vpath.hpp"

namespace tovask::ftp::engine {
namespace {

// Each row builds a reply and compares its full wire text. An empty single reply drops the blank
// after the code ("200\r\n"), while an empty multi-line reply keeps it ("211 \r\n").
TEST(ReplyWire, EveryForm) {
  struct Case {
    FtpReply reply;
    std::string wire;
  };
  // A multi-line reply with one line has no hyphen form, since its only line is also its last. In
  // the four-line row the hyphen appears on the first line only, " b" already starts with a blank
  // and gets no second one, and "2021 x" gains one.
  const Case cases[] = {
      {FtpReply::single(200, "OK"), "200 OK\r\n"},
      {FtpReply::single(200, ""), "200\r\n"},
      {FtpReply::multi(211, {}), "211 \r\n"},
      {FtpReply::multi(211, {"only"}), "211 only\r\n"},
      // Middle lines starting with a digit get a blank so they cannot pass for a code.
      {FtpReply::multi(200, {"a", "2021 x", " b", "end"}), "200-a\r\n 2021 x\r\n b\r\n200 end\r\n"},
      // The last line is framed by the code, even when it begins with a digit.
      {FtpReply::multi(200, {"1 first", "9 last"}), "200-1 first\r\n200 9 last\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reply.wire(), c.wire);
}

TEST(ReplyWire, TwoLineReplyEndsWithCodeLine) {
  EXPECT_EQ(FtpReply::multi(211, {"first", "last"}).wire(), "211-first\r\n211 last\r\n");
}

// Flattens a parse result into one string so that a table row can state it as text. Errors become
// a short word, commands become the number of their kind, a colon and the argument, followed by a
// suffix for the three kinds that carry more. "REST +100" therefore ends in ":@100", with an empty
// argument.
std::string describe(const ParseResult& r) {
  if (auto* e = std::get_if<ParseError>(&r)) {
    // The switch has no default. A kind that is added without a case here falls through to
    // std::get below, which throws because the result holds an error and not a Command.
    switch (e->kind) {
      case ParseError::Kind::InvalidUtf8:
        return "utf8";
      case ParseError::Kind::UnknownCommand:
        return "unknown";
      case ParseError::Kind::InvalidParameter:
        return "501";
    }
  }
  const auto& c = std::get<Command>(r);
  std::string out = std::to_string(static_cast<int>(c.kind)) + ":" + c.arg;
  // The offset is shown for REST alone, so these tables do not check what it holds for other
  // commands.
  if (c.kind == CommandKind::Rest) out.append("@").append(std::to_string(c.offset));
  if (c.kind == CommandKind::Opts) out += c.opts == OptsValue::Utf8On ? "on" : "off";
  if (c.kind == CommandKind::Mfmt) {
    // The count is in the time point's own ticks, which the MFMT rows expect to be milliseconds
    // since 1970.
    out.append("@").append(std::to_string(c.time.time_since_epoch().count()));
  }
  return out;
}

// Builds the expected text in the same shape as describe(). The two must change together; a row
// for REST, OPTS or MFMT appends its suffix itself.
std::string ok(CommandKind kind, std::string arg = {}) {
  return std::to_string(static_cast<int>(kind)) + ":" + arg;
}

// Runs whole lines through parse_command. Command words match in either case, but some arguments
// do not: "PROT p" and "STRU f" are refused, while "AUTH SsL" passes.
TEST(Parser, Table) {
  using K = CommandKind;
  struct Case {
    // The raw bytes, line ending included. A bare LF ends a line as well as CR LF does.
    std::string line;
    std::string expected;
  };
  // One blank separates command and argument, and further blanks belong to the argument, so "USER
  // bob" yields " bob". The CWD row with a zero byte passes its length, 10, because a string made
  // from the plain literal would stop at that byte. There CR NUL is read as a bare CR, while CR
  // before "b" or before another CR gives 501. Bytes that are not UTF-8 are an error in USER, PASS
  // and the command word, but CWD takes them as U+FFFD, the bytes EF BF BD.
  const Case cases[] = {
      {"noop\r\n", ok(K::Noop)},
      {"NoOp\n", ok(K::Noop)},
      {"NOOP x\r\n", "501"},
      {"NOOP \r\n", ok(K::Noop)},
      {"USER  bob\r\n", ok(K::User, " bob")},
      {"USER\r\n", ok(K::User)},
      {"PASS \r\n", ok(K::Pass)},
      {"PASS a b c \r\n", ok(K::Pass, "a b c ")},
      {"USER \xff\r\n", "utf8"},
      {"PASS \xc3\r\n", "utf8"},
      {"N\xffOP\r\n", "utf8"},
      {"CWD a\rb\r\n", "501"},
      {std::string("CWD a\r\0b\r\n", 10), ok(K::Cwd, "a\rb")},
      {"CWD a\r\r\n", "501"},
      {"CWD \xff\r\n", ok(K::Cwd, "\xef\xbf\xbd")},
      {"CWD\r\n", "501"},
      {"XCWD d\r\n", ok(K::Cwd, "d")},
      {"XPWD\r\n", ok(K::Pwd)},
      {"XMKD d\r\n", ok(K::Mkd, "d")},
      {"BYE\r\n", ok(K::Quit)},
      {"QUIT now\r\n", "501"},
      {"MD5 f\r\n", "unknown"},
      {"SITE MD5 f x\r\n", ok(K::SiteMd5, "f x")},
      {"site md5 f\r\n", ok(K::SiteMd5, "f")},
      {"SITE MD5\r\n", "501"},
      {"SITE CHMOD 777 f\r\n", "unknown"},
      {"SITE\r\n", "unknown"},
      {"FOO\r\n", "unknown"},
      // LIST and NLST: leading words with a hyphen are options; the rest,
      // blanks included, is the path.
      {"LIST -la\r\n", ok(K::List)},
      {"LIST -l docs x\r\n", ok(K::List, "docs x")},
      {"LIST -la Yeni Klas\xc3\xb6r\r\n", ok(K::List, "Yeni Klas\xc3\xb6r")},
      {"LIST Yeni Klas\xc3\xb6r\r\n", ok(K::List, "Yeni Klas\xc3\xb6r")},
      {"LIST -a  -l   two  blanks \r\n", ok(K::List, "two  blanks ")},
      {"LIST docs -la\r\n", ok(K::List, "docs -la")},
      {"LIST ./-la\r\n", ok(K::List, "./-la")},
      {"LIST -la \r\n", ok(K::List)},
      {"LIST\r\n", ok(K::List)},
      {"NLST -1\r\n", ok(K::Nlst)},
      {"NLST -CF\r\n", ok(K::Nlst)},
      {"NLST -CF sub/*.txt\r\n", ok(K::Nlst, "sub/*.txt")},
      {"NLST Yeni Klas\xc3\xb6r\r\n", ok(K::Nlst, "Yeni Klas\xc3\xb6r")},
      {"NLST\r\n", ok(K::Nlst)},
      // MFMT: the time, one blank, then the path with its blanks.
      {"MFMT 20240229235959 a b.txt\r\n", ok(K::Mfmt, "a b.txt") + "@1709251199000"},
      {"mfmt 20240229235959.5  lead\r\n", ok(K::Mfmt, " lead") + "@1709251199500"},
      {"MFMT 20240229235959\r\n", "501"},
      {"MFMT 20240229235959 \r\n", "501"},
      {"MFMT 20230229000000 f\r\n", "501"},
      {"MFMT f 20240229235959\r\n", "501"},
      {"MFMT\r\n", "501"},
      {"OPTS UTF8 ON\r\n", ok(K::Opts) + "on"},
      {"OPTS utf8 on\r\n", ok(K::Opts) + "on"},
      {"OPTS utf8 off\r\n", ok(K::Opts) + "off"},
      {"OPTS UTF8 on\r\n", "501"},
      {"OPTS MLST type;\r\n", "501"},
      {"AUTH tls\r\n", ok(K::Auth)},
      {"AUTH SsL\r\n", ok(K::Auth)},
      {"AUTH TLS-C\r\n", "501"},
      {"PBSZ 0\r\n", ok(K::Pbsz)},
      {"PBSZ 1\r\n", "501"},
      {"PROT P\r\n", ok(K::Prot)},
      {"PROT p\r\n", "501"},
      {"STRU F\r\n", ok(K::Stru, "F")},
      {"STRU f\r\n", "501"},
      {"STRU FF\r\n", "501"},
      {"MODE B\r\n", ok(K::Mode, "B")},
      {"MODE X\r\n", "501"},
      {"REST +100\r\n", ok(K::Rest) + "@100"},
      {"REST 18446744073709551615\r\n", ok(K::Rest) + "@18446744073709551615"},
      {"REST 18446744073709551616\r\n", "501"},
      {"REST -1\r\n", "501"},
      {"REST abc\r\n", "501"},
      {"REST\r\n", "501"},
      {"REST +\r\n", "501"},
      {"TYPE I\r\n", ok(K::Type)},
      {"EPSV ALL\r\n", ok(K::Epsv)},
      {"PASV x\r\n", "501"},
      {"PORT\r\n", "501"},
      {"STOU\r\n", ok(K::Stou)},
      {"MLST\r\n", ok(K::Mlst)},
      {"STAT\r\n", ok(K::Stat)},
  };
  // The REST rows bracket the unsigned 64-bit range: 18446744073709551615 is its largest value and
  // comes back intact, while one more must give 501 and not wrap round to 0.
  for (const auto& c : cases) {
    EXPECT_EQ(describe(parse_command(c.line)), c.expected) << "line: " << c.line;
  }
}

// An InvalidParameter error still names its command, so a caller can apply that command's login
// rule before it answers. PWD takes no argument, which makes "x" malformed.
TEST(Parser, MalformedArgumentRemembersTheCommand) {
  auto r = parse_command("PWD x\r\n");
  // Stops the test here if the line parsed after all, since std::get on the next line would throw.
  ASSERT_TRUE(std::holds_alternative<ParseError>(r));
  EXPECT_EQ(std::get<ParseError>(r).command, CommandKind::Pwd);
  // A bad MFMT time is the command's malformed argument, answered after login.
  r = parse_command("MFMT 2024 f\r\n");
  ASSERT_TRUE(std::holds_alternative<ParseError>(r));
  EXPECT_EQ(std::get<ParseError>(r).command, CommandKind::Mfmt);
  EXPECT_FALSE(allowed_before_login(CommandKind::Mfmt));
}

// The accepted form is exactly 14 digits, optionally followed by a dot and one to three more
// digits. The date and time must also exist in the calendar.
TEST(MfmtTime, ExactDigitsAndRealCalendarTimes) {
  using namespace std::chrono;
  struct Case {
    std::string text;
    // Empty when the text must be refused.
    std::optional<std::int64_t> ms;  // milliseconds since 1970, UTC
  };
  // Digits after the dot are a decimal fraction, not a count of milliseconds: ".5" adds 500 and
  // ".05" adds 50. Before 1970 the fraction still counts forward, so 19691231235959.999 is -1000 +
  // 999 = -1. The row with the Arabic digit is 14 bytes long, because that digit takes two bytes
  // in UTF-8, and the "+" row is 14 characters long. A length check alone would let both through.
  const Case cases[] = {
      {"19700101000000", 0},
      {"20240229235959", 1709251199000},  // the last second of a leap day
      {"20240229235959.5", 1709251199500},
      {"20240229235959.05", 1709251199050},
      {"20240229235959.123", 1709251199123},
      {"19691231235959.999", -1},
      {"99991231235959", 253402300799000},
      {"20000229120000", 951825600000},  // 2000 is a leap year
      {"19000229120000", std::nullopt},  // 1900 is not
      {"20230229120000", std::nullopt},
      {"20240431000000", std::nullopt},
      {"20241301000000", std::nullopt},
      {"20240001000000", std::nullopt},
      {"20240100000000", std::nullopt},
      {"20240101240000", std::nullopt},
      {"20240101006000", std::nullopt},
      {"20240101000060", std::nullopt},  // no leap second
      {"20240101000000.", std::nullopt},
      {"20240101000000.1234", std::nullopt},
      {"20240101000000,5", std::nullopt},
      {"20240101000000.5x", std::nullopt},
      {"20240101000000Z", std::nullopt},
      {"2024010100000", std::nullopt},
      {"202401010000000", std::nullopt},
      {"+2024010100000", std::nullopt},
      {"2024-1-01000000", std::nullopt},
      {"2024٠01000000", std::nullopt},  // ARABIC-INDIC DIGIT ZERO
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = parse_mfmt_time(c.text);
    // Compares presence first and ends the test on a mismatch, so that *c.ms below is read only
    // when it holds a value.
    ASSERT_EQ(t.has_value(), c.ms.has_value()) << c.text;
    if (t) {
      EXPECT_EQ(t->time_since_epoch().count(), *c.ms) << c.text;
    }
  }
}

// An absolute argument replaces the current folder, a relative one is joined to it. "." and a
// trailing slash disappear, and ".." removes one name.
TEST(VirtualPaths, ResolvePosix) {
  using platform::PathStyle;
  struct Case {
    std::string cwd, arg;
    std::optional<std::string> expected;
  };
  // Climbing above the root gives no path instead of stopping at the root. For "/docs" with
  // "../../etc" the first ".." reaches "/", and the second has nothing left to remove.
  const Case cases[] = {
      {"/", "docs", "/docs"},
      {"/docs", "new", "/docs/new"},
      {"/docs", "/x", "/x"},
      {"/docs", "../x", "/x"},
      {"/docs", "./a/./b/", "/docs/a/b"},
      {"/", "..", std::nullopt},
      {"/docs", "../../etc", std::nullopt},
      {"/", "a\\..\\..", "/a\\..\\.."},  // a plain name on POSIX
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_path(PathStyle::Posix, c.cwd, c.arg), c.expected) << c.cwd << " + " << c.arg;
  }
}

// The virtual root stays "/" in the Windows style, but names below the first are joined with a
// backslash, and the argument may use either separator.
TEST(VirtualPaths, ResolveWindows) {
  using platform::PathStyle;
  struct Case {
    std::string cwd, arg;
    std::optional<std::string> expected;
  };
  // A drive letter or a server share would name a place outside the virtual tree, so both give no
  // path.
  const Case cases[] = {
      {"/docs", "new", "/docs\\new"},     {"/docs", "\\top", "/top"},
      {"/docs", "a/b", "/docs\\a\\b"},    {"/docs", "..\\..", std::nullopt},
      {"/", "C:\\Windows", std::nullopt}, {"/", "\\\\server\\share\\x", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_path(PathStyle::Windows, c.cwd, c.arg), c.expected)
        << c.cwd << " + " << c.arg;
  }
  // The parent must be cut at the backslash, the separator that resolve_path puts between names in
  // this style. The root is its own parent, so going up from it stays in place.
  EXPECT_EQ(parent_path(PathStyle::Windows, "/docs\\new"), "/docs");
  EXPECT_EQ(parent_path(PathStyle::Posix, "/"), "/");
}

// Fixes both directions of a storage failure: from its kind to the reply text, and from a system
// error code to its kind.
TEST(StorageErrors, RepliesAndOsMapping) {
  using K = StorageErrorKind;
  EXPECT_EQ(storage_reply(K::FileBusy).wire(), "450 File not found\r\n");
  EXPECT_EQ(storage_reply(K::DirectoryNotEmpty).wire(), "550 Directory not empty\r\n");
  EXPECT_EQ(storage_reply(K::TransferAborted).wire(), "426 Connection closed\r\n");
  EXPECT_EQ(storage_reply(K::NotImplemented).wire(), "502 Command not implemented\r\n");
  // EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare pointers.
  EXPECT_STREQ(storage_long_text(K::FileUnavailable), "550 Permanent file not available");
  EXPECT_STREQ(storage_long_text(K::InsufficientStorage), "452 Insufficient storage space error");

  // The system's own error codes.
#ifdef _WIN32
  const std::pair<int, K> mapping[] = {
      {ERROR_FILE_NOT_FOUND, K::FileUnavailable}, {ERROR_PATH_NOT_FOUND, K::FileUnavailable},
      {ERROR_ALREADY_EXISTS, K::FileUnavailable}, {ERROR_ACCESS_DENIED, K::AccessDenied},
      {ERROR_SHARING_VIOLATION, K::AccessDenied}, {WSAECONNRESET, K::TransferAborted},
      {ERROR_BROKEN_PIPE, K::TransferAborted},    {WSAECONNABORTED, K::TransferAborted},
      {ERROR_DIR_NOT_EMPTY, K::LocalFailure},     {ERROR_DISK_FULL, K::LocalFailure},
  };
#else
  // ENOTEMPTY maps to the general LocalFailure, not to DirectoryNotEmpty, although that kind
  // exists and has its own reply. Code that wants the "Directory not empty" reply cannot get it
  // from this mapping.
  const std::pair<int, K> mapping[] = {
      {ENOENT, K::FileUnavailable}, {ENOTDIR, K::FileUnavailable},
      {EEXIST, K::FileUnavailable}, {EACCES, K::AccessDenied},
      {EPERM, K::AccessDenied},     {ECONNRESET, K::TransferAborted},
      {EPIPE, K::TransferAborted},  {ECONNABORTED, K::TransferAborted},
      {ENOTEMPTY, K::LocalFailure}, {EIO, K::LocalFailure},
  };
#endif
  for (auto [code, kind] : mapping) EXPECT_EQ(storage_kind_from_os_error(code), kind) << code;
}

}  // namespace
}  // namespace tovask::ftp::engine
