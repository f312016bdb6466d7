#pragma once
#include <string>

#include "platform/file.hpp"

namespace tovask::platform {

// Who owns a file or folder, seen from this process.
enum class Owner { Self, Root, Other };

// Who may touch an open file and the folder it was opened from, as the
// system's owners and permission bits say. Windows keeps access in ACLs
// instead: there both are the user's own and no other bit is set.
struct FileAccess {
  bool regular = true;  // a plain file: not a folder, a pipe or a device
  Owner owner = Owner::Self;
  bool group_is_own = false;  // the file's group is this process's group
  bool group_write = false;
  bool group_read = false;
  bool world_write = false;
  bool world_read = false;
  Owner folder_owner = Owner::Self;
  // Others than the folder's owner may add, remove or rename its names
  // (a group or world write bit without the sticky bit).
  bool folder_writable_by_others = false;
};

// Opens the file at `path` (UTF-8) for reading and describes it and its
// folder from the opened handles, so that what is checked is what gets read.
// A pipe opens without waiting for a writer. Returns 0 or the OS error code.
int open_with_access(const std::string& path, File& out, FileAccess& access);

}  // namespace tovask::platform
