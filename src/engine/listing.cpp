#include "engine/listing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iterator>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/unicode.hpp"

namespace tovask::ftp::engine {

namespace {

// Fixed English names: listings must not follow the process locale.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Formats into a stack buffer and appends once: a listing has one call per
// field and entry, and appending through an iterator goes byte by byte.
template <class... Args>
void append_format(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::basic_memory_buffer<char, 128> buf;
  fmt::format_to(std::back_inserter(buf), format, std::forward<Args>(args)...);
  out.append(buf.data(), buf.size());
}

// The fields of one entry are written digit by digit: a listing of thousands
// of entries spends more on parsing format strings than on the digits.
void append_number(std::string& out, std::uint64_t v, std::size_t width = 0, char fill = ' ') {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const auto n = static_cast<std::size_t>(r.ptr - buf);
  if (n < width) out.append(width - n, fill);
  out.append(buf, n);
}

// A calendar field in `width` digits with leading zeros ("{:0N}"); width 0
// pads nothing.
void append_zero_padded(std::string& out, int v, std::size_t width) {
  if (v < 0) {
    append_format(out, "{:0{}}", v, width);
  } else {
    append_number(out, static_cast<std::uint64_t>(v), width, '0');
  }
}

void append_timestamp(std::string& out, std::time_t t) {
  const std::tm tm = platform::utc_calendar_time(t);
  append_zero_padded(out, tm.tm_year + 1900, 4);
  append_zero_padded(out, tm.tm_mon + 1, 2);
  append_zero_padded(out, tm.tm_mday, 2);
  append_zero_padded(out, tm.tm_hour, 2);
  append_zero_padded(out, tm.tm_min, 2);
  append_zero_padded(out, tm.tm_sec, 2);
}

const char* month_name(const std::tm& tm) {
  return (tm.tm_mon >= 0 && tm.tm_mon < 12) ? kMonths[tm.tm_mon] : "???";
}

void append_name(std::string& out, const std::string& name) {
  // Names normally arrive cleaned by the storage; a stray byte must not
  // reach the client as invalid UTF-8 all the same.
  if (platform::is_valid_utf8(name)) {
    out += name;
  } else {
    out += platform::utf8_lossy(name);
  }
}

// `now_year` is the current year as std::tm counts it, in UTC.
void append_list_date(std::string& out, std::optional<std::time_t> modified, int now_year) {
  if (!modified) {
    out += "--- -- --:--";
    return;
  }
  const std::tm tm = platform::utc_calendar_time(*modified);
  if (tm.tm_year == now_year) {
    out += month_name(tm);
    out += ' ';
    append_zero_padded(out, tm.tm_mday, 2);
    out += ' ';
    append_zero_padded(out, tm.tm_hour, 2);
    out += ':';
    append_zero_padded(out, tm.tm_min, 2);
  } else {
    // Right-aligned in 12: one blank in front for a four-digit year.
    std::string field = month_name(tm);
    field += ' ';
    append_zero_padded(field, tm.tm_mday, 2);
    field += ' ';
    append_zero_padded(field, tm.tm_year + 1900, 0);
    if (field.size() < 12) out.append(12 - field.size(), ' ');
    out += field;
  }
}

void append_list_line(std::string& out, const DirEntry& e, int now_year) {
  const FileStat& m = e.meta;
  const char type = m.is_symlink ? 'l' : (m.is_dir ? 'd' : '-');
  // Links, owner and group, each right-aligned in 12 after one blank.
  static constexpr std::string_view kColumns = "rwxr-xr-x            1            0            0 ";
  out += type;
  out += kColumns;
  append_number(out, m.size, 14);
  out += ' ';
  append_list_date(out, m.modified, now_year);
  out += ' ';
  append_name(out, e.name);
  if (m.is_symlink && m.link_target) {
    out += " -> ";
    append_name(out, *m.link_target);
  }
}

void append_facts(std::string& out, const FileStat& m) {
  // Symbolic links are reported as files.
  out += (m.is_dir && !m.is_symlink) ? "type=dir;" : "type=file;";
  out += "size=";
  append_number(out, m.size);
  out += ';';
  if (m.modified) {
    out += "modify=";
    append_timestamp(out, *m.modified);
    out += ';';
  }
}

void append_mlsd_line(std::string& out, const DirEntry& e) {
  append_facts(out, e.meta);
  out += ' ';
  if (e.name.empty()) {
    out += "unknown";
  } else {
    append_name(out, e.name);
  }
}

}  // namespace

std::string list_date(std::optional<std::time_t> modified, std::time_t now) {
  std::string out;
  append_list_date(out, modified, platform::utc_calendar_time(now).tm_year);
  return out;
}

std::string utc_timestamp(std::time_t t) {
  std::string out;
  append_timestamp(out, t);
  return out;
}

std::string mfmt_reply_text(FileTime time, std::string_view path) {
  const auto secs = std::chrono::floor<std::chrono::seconds>(time);
  std::string out = "Modify=";
  append_timestamp(out, static_cast<std::time_t>(secs.time_since_epoch().count()));
  if (const auto ms = (time - secs).count(); ms != 0) {
    out += '.';
    append_number(out, static_cast<std::uint64_t>(ms), 3, '0');
  }
  out += "; ";
  out += path;
  return out;
}

std::string list_line(const DirEntry& entry, std::time_t now) {
  std::string out;
  append_list_line(out, entry, platform::utc_calendar_time(now).tm_year);
  return out;
}

std::string mlsd_facts(const FileStat& meta) {
  std::string out;
  append_facts(out, meta);
  return out;
}

std::string mlsd_line(const DirEntry& entry) {
  std::string out;
  append_mlsd_line(out, entry);
  return out;
}

ListingWriter::ListingWriter(ListingKind kind, std::time_t now)
    : kind_(kind), now_year_(platform::utc_calendar_time(now).tm_year) {}

std::size_t ListingWriter::add(const DirEntry& e) {
  // A line is rarely longer than the room left; one that is only makes its
  // piece grow once.
  static constexpr std::size_t kPiece = 64 << 10;
  static constexpr std::size_t kRoom = 1 << 10;
  if (pieces_.empty() || pieces_.back().size() > kPiece - kRoom) {
    pieces_.emplace_back().reserve(kPiece);
  }
  std::string& out = pieces_.back();
  const std::size_t before = out.size();
  switch (kind_) {
    case ListingKind::List:
      append_list_line(out, e, now_year_);
      break;
    case ListingKind::Nlst:
      append_name(out, e.name);
      break;
    case ListingKind::Mlsd:
      append_mlsd_line(out, e);
      break;
  }
  out += "\r\n";
  return out.size() - before;
}

}  // namespace tovask::ftp::engine
