#pragma once
#include <string>

namespace tovask::platform {

// Who besides a file's owner may touch it, as far as the system's permission
// bits say. Windows keeps access in ACLs instead: there both stay false.
struct OthersAccess {
  bool may_write = false;
  bool may_read = false;
};

// The group and world bits of `path` (UTF-8); nothing set when it cannot be read.
OthersAccess others_access(const std::string& path);

}  // namespace tovask::platform
