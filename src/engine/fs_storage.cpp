/*
 * Serves a session's file operations from a folder on disk: each client path is turned into a list
 * of names, and an open directory handle resolves that list. A new storage has only its root open,
 * and bind_home must succeed before any path operation, because names() refuses every path until
 * then. Operations that write, create, remove or rename an entry pass through entry_names(), which
 * adds a check to names(). Platform calls report failure as an OS error number, which is
 * translated into a storage error before it reaches the caller.
 */
#include <array>
#include <cstddef>

#include "engine/storage.hpp"
#include "engine/vpath.hpp"
#include "platform/confined_dir.hpp"
#include "platform/md5.hpp"
#include "platform/os_error.hpp"
#include "platform/unicode.hpp"

namespace tovask::ftp::engine {

namespace {

using platform::ConfinedDir;

// The only place where a client path becomes a path of the OS: every path is
// folded lexically, and what remains is resolved beneath the user's folder.
class FilesystemStorage final : public Storage {
 public:
  explicit FilesystemStorage(ConfinedDir root) : root_(std::move(root)) {}

  std::string name() const override { return "confined filesystem"; }

  StorageStatus bind_home(std::string_view home) override;
  StorageResult<FileStat> metadata(std::string_view path) override;
  StorageStatus each_entry(std::string_view path,
                           const std::function<void(DirEntry&&)>& each) override;
  StorageResult<EntryReader> open_entries(std::string_view path) override;
  StorageStatus check_dir(std::string_view path) override;
  StorageResult<platform::File> open_read(std::string_view path) override;
  StorageResult<platform::File> open_write(std::string_view path) override;
  StorageResult<platform::File> open_append(std::string_view path) override;
  StorageStatus make_dir(std::string_view path) override;
  StorageStatus remove_dir(std::string_view path) override;
  StorageStatus remove_file(std::string_view path) override;
  StorageStatus rename(std::string_view from, std::string_view to) override;
  StorageStatus set_modified(std::string_view path, FileTime time) override;
  StorageStatus sync_name(std::string_view path) override;
  StorageResult<std::string> md5(std::string_view path,
                                 const std::atomic<bool>& cancelled) override;

  // The root as text, set by the factory after construction. bind_home compares homes with this
  // text but opens them beneath root_, so both must name the same folder.
  std::string root_path;

 private:
  StorageResult<std::vector<std::string>> names(std::string_view path) const;
  StorageStatus status(int os_error) const {
    if (os_error == 0) return Done{};
    return storage_error_from_os(os_error);
  }
  // Creating, removing or renaming the top itself is refused.
  StorageResult<std::vector<std::string>> entry_names(std::string_view path) const {
    auto n = names(path);
    // An error from names() passes through unchanged; only a valid path that folds to nothing is
    // turned into a refusal here.
    if (n && n->empty()) return StorageErrorKind::AccessDenied;
    return n;
  }

  ConfinedDir root_;
  // Closed until bind_home succeeds; client paths resolve against this handle and not against
  // root_.
  ConfinedDir home_;
};

// The result is relative to the home folder, and an empty list stands for that folder itself.
StorageResult<std::vector<std::string>> FilesystemStorage::names(std::string_view path) const {
  if (!home_.is_open()) return StorageErrorKind::AccessDenied;
  auto n = virtual_names(platform::native_path_style(), path);
  if (!n) return StorageErrorKind::AccessDenied;
  for (const auto& name : *n) {
    // One unsuitable name refuses the whole path before the OS sees any of it.
    if (!platform::is_plain_name(name)) return StorageErrorKind::FileUnavailable;
  }
  // `*n` is an lvalue, so the list would be copied without the move.
  return std::move(*n);
}

// POSIX names must match byte for byte. Elsewhere ASCII case is ignored and both slashes count as
// equal, so "C:\" matches "c:/". Other letters that differ in case stay different, which refuses
// the home.
bool same_component(std::string_view a, std::string_view b) {
  if (platform::native_path_style() == platform::PathStyle::Posix) return a == b;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    bool sep_a = a[i] == '/' || a[i] == '\\', sep_b = b[i] == '/' || b[i] == '\\';
    if (sep_a != sep_b || (!sep_a && lower(a[i]) != lower(b[i]))) return false;
  }
  return true;
}

// The components of an absolute path with "." dropped and ".." folded into
// the folder before it (never above the top).
std::vector<platform::PathComponent> lexically_normal(platform::PathStyle style,
                                                      std::string_view path) {
  using platform::ComponentKind;
  std::vector<platform::PathComponent> out;
  for (const auto& part : platform::path_components(style, path)) {
    if (part.kind == ComponentKind::CurDir) continue;
    if (part.kind == ComponentKind::ParentDir) {
      // "/srv/ftp/../data" drops "ftp" here and ends as "/srv/data", while "/.." stays at the
      // root.
      if (!out.empty() && out.back().kind == ComponentKind::Normal) {
        out.pop_back();
        continue;
      }
      if (!out.empty() && out.back().kind == ComponentKind::Root) continue;
    }
    // A ".." with no folder before it, as in the relative path "../x", is kept; bind_home refuses
    // a home that still holds one.
    out.push_back(part);
  }
  return out;
}

// The home must begin with all the components of the root, and what follows is opened beneath
// root_. With root "/srv/ftp" and home "/srv/ftp/pub", the root and two names match, `i` reaches 3
// and `below` holds "pub".
StorageStatus FilesystemStorage::bind_home(std::string_view home) {
  using platform::ComponentKind;
  auto style = platform::native_path_style();
  // Both are read the same way, so a root given with ".." still contains the
  // folders below it, and a folder that really lies outside stays refused.
  auto root_parts = lexically_normal(style, root_path);
  auto home_parts = lexically_normal(style, home);
  std::vector<std::string> below;
  std::size_t i = 0;
  for (const auto& part : home_parts) {
    if (part.kind == ComponentKind::ParentDir) return StorageErrorKind::AccessDenied;
    if (i < root_parts.size()) {
      // Whole components are compared, so "/srv/ftp2" does not pass as a folder below "/srv/ftp".
      if (part.kind != root_parts[i].kind || !same_component(part.text, root_parts[i].text)) {
        return StorageErrorKind::AccessDenied;
      }
      ++i;
      continue;
    }
    below.emplace_back(part.text);
  }
  // The home ended before the root did: "/srv" against "/srv/ftp" stops at 2 of 3 components and
  // lies above the root.
  if (i < root_parts.size()) return StorageErrorKind::AccessDenied;
  // Opened into a local first, so that a failed open leaves home_ as it was.
  ConfinedDir dir;
  if (int e = root_.open_dir(below, dir)) return storage_error_from_os(e);
  home_ = std::move(dir);
  return Done{};
}

StorageResult<FileStat> FilesystemStorage::metadata(std::string_view path) {
  auto n = names(path);
  if (!n) return n.error();
  platform::FileStat st;
  if (int e = home_.stat(*n, st)) return storage_error_from_os(e);
  return st;
}

StorageStatus FilesystemStorage::each_entry(std::string_view path,
                                            const std::function<void(DirEntry&&)>& each) {
  auto reader = open_entries(path);
  if (!reader) return reader.error();
  return reader->read([&each](DirEntry&& entry) {
    // This visitor returns nothing and cannot stop the listing, so the adapter answers true for
    // each entry.
    each(std::move(entry));
    return true;
  });
}

StorageResult<EntryReader> FilesystemStorage::open_entries(std::string_view path) {
  auto n = names(path);
  if (!n) return n.error();
  platform::DirReader reader;
  if (const int e = home_.open_entries(*n, reader)) return storage_error_from_os(e);
  return EntryReader(std::move(reader));
}


// The open itself is the check; the handle is not used afterwards.
StorageStatus FilesystemStorage::check_dir(std::string_view path) {
  auto n = names(path);
  if (!n) return n.error();
  ConfinedDir dir;
  return status(home_.open_dir(*n, dir));
}

// Uses names(), so the home folder itself is not refused here and the platform call decides what
// happens.
StorageResult<platform::File> FilesystemStorage::open_read(std::string_view path) {
  auto n = names(path);
  if (!n) return n.error();
  platform::File f;
  if (int e = home_.open_read(*n, f)) return storage_error_from_os(e);
  return f;
}

StorageResult<platform::File> FilesystemStorage::open_write(std::string_view path) {
  auto n = entry_names(path);
  if (!n) return n.error();
  platform::File f;
  if (int e = home_.open_write(*n, f)) return storage_error_from_os(e);
  return f;
}

StorageResult<platform::File> FilesystemStorage::open_append(std::string_view path) {
  auto n = entry_names(path);
  if (!n) return n.error();
  platform::File f;
  if (int e = home_.open_append(*n, f)) return storage_error_from_os(e);
  return f;
}

StorageStatus FilesystemStorage::make_dir(std::string_view path) {
  auto n = entry_names(path);
  if (!n) return n.error();
  return status(home_.make_dir(*n));
}

StorageStatus FilesystemStorage::remove_dir(std::string_view path) {
  auto n = entry_names(path);
  if (!n) return n.error();
  return status(home_.remove_dir(*n));
}

StorageStatus FilesystemStorage::remove_file(std::string_view path) {
  auto n = entry_names(path);
  if (!n) return n.error();
  return status(home_.remove_file(*n));
}

// Both paths are checked before the disk is touched; when both are bad, the error of `from` is
// returned.
StorageStatus FilesystemStorage::rename(std::string_view from, std::string_view to) {
  auto a = entry_names(from);
  if (!a) return a.error();
  auto b = entry_names(to);
  if (!b) return b.error();
  return status(home_.rename(*a, *b));
}

StorageStatus FilesystemStorage::sync_name(std::string_view path) {
  auto n = entry_names(path);
  if (!n) return n.error();
  return status(home_.sync_name(*n));
}

StorageStatus FilesystemStorage::set_modified(std::string_view path, FileTime time) {
  // Unlike rename or removal, a new time may be asked for on the home folder itself.
  auto n = names(path);
  if (!n) return n.error();
  return status(home_.set_modified(*n, time));
}

// Memory use does not grow with the file, but the 64 KiB buffer sits on the calling thread's
// stack.
StorageResult<std::string> FilesystemStorage::md5(std::string_view path,
                                                  const std::atomic<bool>& cancelled) {
  auto file = open_read(path);
  if (!file) return file.error();
  platform::Md5 digest;
  std::array<std::byte, 64 * 1024> buf;
  for (;;) {
    // Checked before each read, so a cancelled digest stops after at most one more piece and
    // reports LocalFailure. Relaxed order is enough because the loop reads no other data that
    // depends on the flag.
    if (cancelled.load(std::memory_order_relaxed)) return StorageErrorKind::LocalFailure;
    // With full reads, a file of 100000 bytes gives 65536, then 34464, then 0, which ends the
    // loop. A negative count is a failure, and no partial digest is returned.
    std::int64_t n = file->read(buf);
    if (n < 0) return storage_error_from_os(file->error());
    if (n == 0) break;
    digest.update(std::span<const std::byte>(buf.data(), static_cast<std::size_t>(n)));
  }
  auto sum = digest.finish();
  return platform::to_hex(sum);
}

}  // namespace

// The factory keeps its own copy of the root and opens it anew on each call, so a root that cannot
// be opened shows up when a storage is requested, not when the factory is made. The storage
// returned has no home bound yet.
StorageFactory filesystem_storage(std::string root) {
  return [root = std::move(root)]() -> Result<std::unique_ptr<Storage>> {
    ConfinedDir dir;
    if (int e = ConfinedDir::open_root(root, dir)) {
      return Error("cannot open the storage root " + root, Error(platform::os_error_text(e)));
    }
    auto storage = std::make_unique<FilesystemStorage>(std::move(dir));
    storage->root_path = root;
    return std::unique_ptr<Storage>(std::move(storage));
  };
}

// Names and link targets are made valid UTF-8 before `each` sees them, so a name with invalid
// bytes differs from the one on disk. The answer of `each` goes back to the platform reader.
StorageStatus EntryReader::read(const std::function<bool(DirEntry&&)>& each) {
  const int e = reader_.read([&each](platform::NamedStat&& entry) {
    FileStat meta = std::move(entry.stat);
    if (meta.link_target) meta.link_target = platform::utf8_lossy(*meta.link_target);
    return each(DirEntry{platform::utf8_lossy(entry.name), std::move(meta)});
  });
  if (e != 0) return storage_error_from_os(e);
  return Done{};
}

}  // namespace tovask::ftp::engine
