#include <sys/stat.h>

#include "platform/file_access.hpp"

namespace tovask::platform {

OthersAccess others_access(const std::string& path) {
  struct stat st {};
  // A file that cannot be examined is reported by the reader that opens it.
  if (::stat(path.c_str(), &st) != 0) return {};
  return {(st.st_mode & (S_IWGRP | S_IWOTH)) != 0, (st.st_mode & (S_IRGRP | S_IROTH)) != 0};
}

}  // namespace tovask::platform
