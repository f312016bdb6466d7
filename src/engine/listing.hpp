#pragma once
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/storage_types.hpp"

namespace tovask::ftp::engine {

// Which directory listing a data connection carries.
enum class ListingKind { List, Nlst, Mlsd };

// The 12-character date field of a LIST line. Both times are UTC seconds;
// `now` decides whether the year or the time of day is shown.
std::string list_date(std::optional<std::time_t> modified, std::time_t now);

// "%Y%m%d%H%M%S" in UTC, as MLSD/MLST "modify" and MDTM use it.
std::string utc_timestamp(std::time_t t);

// The text of MFMT's 213 reply: "Modify={time}; {path}", the time as
// utc_timestamp writes it, with ".sss" after it when it has milliseconds, and
// the path as the client gave it.
std::string mfmt_reply_text(FileTime time, std::string_view path);

// One LIST line without its line end (STAT with a path uses it as a reply line).
std::string list_line(const DirEntry& entry, std::time_t now);

// "type=...;size=...;modify=...;" (modify only when the time is known).
std::string mlsd_facts(const FileStat& meta);

// "{facts} {name}" without its line end; "unknown" stands for an empty name.
std::string mlsd_line(const DirEntry& entry);

// A listing's text as it goes out, in pieces of about 64 KiB: a large one
// grows without copying what it holds, from memory the allocator reuses.
using ListingText = std::vector<std::string>;

// A listing as sent on the data connection, built one entry at a time: one
// line per entry, in the order added, each followed by CR LF.
class ListingWriter {
 public:
  ListingWriter(ListingKind kind, std::time_t now);
  // The entry's line; its size in bytes, line end included.
  std::size_t add(const DirEntry& entry);
  ListingText take() { return std::move(pieces_); }

 private:
  ListingKind kind_;
  int now_year_;
  ListingText pieces_;
};

}  // namespace tovask::ftp::engine
