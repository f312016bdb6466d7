#include <windows.h>

#include <utility>

#include "platform/file_access.hpp"
#include "platform/paths.hpp"

namespace tovask::platform {

// Windows files have no group and world bits; their ACLs are left to the user.
int open_with_access(const std::string& path, File& out, FileAccess& access) {
  HANDLE h = CreateFileW(to_fs_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  File file(h);
  access = FileAccess{};
  access.regular = GetFileType(h) == FILE_TYPE_DISK;
  out = std::move(file);
  return 0;
}

}  // namespace tovask::platform
