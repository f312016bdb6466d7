#pragma once
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.hpp"

namespace tovask::platform {

// Error code of an operation whose path would leave the confining folder
// (through a link or a reparse point that points outside).
inline constexpr int kOutsideFolder = -2;

// A modification time to set: UTC, to the millisecond.
using FileTime = std::chrono::sys_time<std::chrono::milliseconds>;

struct FileStat {
  bool is_dir = false;
  bool is_symlink = false;
  std::uint64_t size = 0;
  std::optional<std::time_t> modified;  // UTC seconds
  std::optional<std::string> link_target;
};

struct NamedStat {
  std::string name;  // as the OS gives it: bytes on POSIX, UTF-8 on Windows
  FileStat stat;
};

// An open folder whose entries are read a part at a time (ConfinedDir::
// open_entries), so that a listing of any size holds only what it sends next,
// and no thread while its client is slow to read it.
class DirReader {
 public:
  DirReader() = default;
  DirReader(DirReader&& o) noexcept;
  DirReader& operator=(DirReader&& o) noexcept;
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;
  ~DirReader();

  // Calls `each` with the next entries but "." and "..", in the order the
  // OS gives them, links described and not followed, until `each` returns
  // false (having taken that entry) or there are no more. 0 or an OS error.
  int read(const std::function<bool(NamedStat&&)>& each);
  // Every entry has been read.
  bool at_end() const { return at_end_; }

 private:
  friend class ConfinedDir;
  void close();

  bool at_end_ = false;
#ifdef _WIN32
  void* handle_ = reinterpret_cast<void*>(-1);
  std::unique_ptr<unsigned char[]> buf_;  // the entries of the last query
  std::size_t next_ = 0;                  // where the next one starts in buf_
  bool filled_ = false;                   // buf_ holds entries not yet given
  bool restart_ = true;                   // the first query starts the folder over
#else
  void* dir_ = nullptr;  // DIR*
#endif
};

// A folder opened once, below which every path is resolved by the OS itself,
// so that no name, link or concurrent rename can lead outside it. Paths are
// given as plain names (never "..", ".", empty, or containing a separator);
// an empty list means the folder itself. Results are 0 or an OS error code
// (or kOutsideFolder). Const operations may run concurrently.
class ConfinedDir {
 public:
  using Names = std::span<const std::string>;

  ConfinedDir() = default;
  ConfinedDir(ConfinedDir&& o) noexcept;
  ConfinedDir& operator=(ConfinedDir&& o) noexcept;
  ConfinedDir(const ConfinedDir&) = delete;
  ConfinedDir& operator=(const ConfinedDir&) = delete;
  ~ConfinedDir();

  bool is_open() const;

  // Opens an absolute folder chosen by the operator (links in it are followed).
  static int open_root(std::string_view absolute_utf8, ConfinedDir& out);

  int open_dir(Names rel, ConfinedDir& out) const;
  // Metadata of the entry, following links that stay inside.
  int stat(Names rel, FileStat& out) const;
  // Calls `each` with every entry of a folder but "." and "..", in the order
  // the OS gives them; links are described, not followed. One call per entry
  // rather than a list, so that a large folder is not held twice.
  int each_entry(Names rel, const std::function<void(NamedStat&&)>& each) const;
  // The same entries, to be read a part at a time.
  int open_entries(Names rel, DirReader& out) const;
  int open_read(Names rel, File& out) const;
  int open_write(Names rel, File& out) const;  // creates a missing file
  // The same, for writes that each go to the file's end (File::appends()).
  int open_append(Names rel, File& out) const;
  int make_dir(Names rel) const;
  int remove_dir(Names rel) const;
  int remove_file(Names rel) const;
  int rename(Names from, Names to) const;
  // Sets the entry's modification time, following links that stay inside;
  // the fraction of a second is kept as far as the file system can hold it.
  int set_modified(Names rel, FileTime time) const;
  // Makes the entry's name durable: the folder that holds it is flushed to
  // disk, so that a file just created is found under its name after a power
  // loss.
  int sync_name(Names rel) const;

 private:
#ifdef _WIN32
  void* handle_ = reinterpret_cast<void*>(-1);
  std::wstring final_path_;  // the folder's final path, to check what handles resolve to
#else
  int fd_ = -1;
#endif
};

// Whether a plain name is acceptable to the platform's file system as one
// component (no separators, no NUL, and on Windows no stream or device syntax).
bool is_plain_name(std::string_view name);

}  // namespace tovask::platform
