#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/server.hpp"
#include "engine/storage_types.hpp"
#include "platform/file.hpp"

namespace tovask::ftp::engine {

struct Done {};
using StorageStatus = StorageResult<Done>;

// The entries of an open folder, read a part at a time, as each_entry gives
// them: a listing of any size holds only what it sends next.
class EntryReader {
 public:
  explicit EntryReader(platform::DirReader reader) : reader_(std::move(reader)) {}
  // Calls `each` with the next entries until it returns false (having taken
  // that entry) or there are no more.
  StorageStatus read(const std::function<bool(DirEntry&&)>& each);
  bool at_end() const { return reader_.at_end(); }

 private:
  platform::DirReader reader_;
};

// A storage back-end. Paths are the session's virtual paths: "/" is the top of
// the folder the storage is bound to; relative paths start there too. Every
// call blocks, so sessions call it off the network threads. After `bind_home`
// the object is only read, so calls may run concurrently.
class Storage {
 public:
  virtual ~Storage() = default;
  virtual std::string name() const = 0;

  // Confines every later call to `home`, an absolute folder at or below the root.
  virtual StorageStatus bind_home(std::string_view home) = 0;

  virtual StorageResult<FileStat> metadata(std::string_view path) = 0;
  // Calls `each` with every entry of a folder, in the order the system gives
  // them; links are described, not followed.
  virtual StorageStatus each_entry(std::string_view path,
                                   const std::function<void(DirEntry&&)>& each) = 0;
  // The same entries, to be read a part at a time.
  virtual StorageResult<EntryReader> open_entries(std::string_view path) = 0;
  // The entries of a folder, collected.
  StorageResult<std::vector<DirEntry>> list(std::string_view path) {
    std::vector<DirEntry> out;
    StorageStatus listed = each_entry(path, [&out](DirEntry&& e) { out.push_back(std::move(e)); });
    if (!listed) return listed.error();
    return out;
  }
  // Succeeds when the path is a folder that can be opened.
  virtual StorageStatus check_dir(std::string_view path) = 0;
  virtual StorageResult<platform::File> open_read(std::string_view path) = 0;
  // Creates the file if missing; the caller positions and truncates it.
  virtual StorageResult<platform::File> open_write(std::string_view path) = 0;
  // Creates the file if missing; every write goes to its end at that moment,
  // so that uploads appending at once keep each other's bytes.
  virtual StorageResult<platform::File> open_append(std::string_view path) = 0;
  virtual StorageStatus make_dir(std::string_view path) = 0;
  virtual StorageStatus remove_dir(std::string_view path) = 0;
  virtual StorageStatus remove_file(std::string_view path) = 0;
  virtual StorageStatus rename(std::string_view from, std::string_view to) = 0;
  // Sets the modification time of a file or folder (links are followed while
  // they stay inside); metadata() then reads it back to the second.
  virtual StorageStatus set_modified(std::string_view path, FileTime time) = 0;
  // Makes the name of a file just written durable (its folder is flushed).
  virtual StorageStatus sync_name(std::string_view path) = 0;
  // Lower-case hex MD5 of the whole file, read as a stream; gives up with
  // LocalFailure once `cancelled` is set.
  virtual StorageResult<std::string> md5(std::string_view path,
                                         const std::atomic<bool>& cancelled) = 0;
};

// The file-system back-end rooted at `root` (an absolute folder): each call
// opens the root anew.
StorageFactory filesystem_storage(std::string root);

}  // namespace tovask::ftp::engine
