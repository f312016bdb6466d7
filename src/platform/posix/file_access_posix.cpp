#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_access.hpp"

namespace tovask::platform {

namespace {

#ifdef O_PATH
// Searching the folder is enough; it need not be readable.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

Owner owner_of(const struct stat& st) {
  if (st.st_uid == ::geteuid()) return Owner::Self;
  return st.st_uid == 0 ? Owner::Root : Owner::Other;
}

}  // namespace

int open_with_access(const std::string& path, File& out, FileAccess& access) {
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return EISDIR;

  // The file is opened from the folder that was examined, not by its path
  // again: a folder renamed in between cannot swap in another file.
  File dir(::open(folder.c_str(), kFolderFlags));
  if (!dir.is_open()) return errno;
  File file(::openat(dir.native(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.is_open()) return errno;
  struct stat fst {};
  struct stat dst {};
  if (::fstat(file.native(), &fst) != 0 || ::fstat(dir.native(), &dst) != 0) return errno;

  access.regular = S_ISREG(fst.st_mode);
  access.owner = owner_of(fst);
  access.group_is_own = fst.st_gid == ::getegid();
  access.group_write = (fst.st_mode & S_IWGRP) != 0;
  access.group_read = (fst.st_mode & S_IRGRP) != 0;
  access.world_write = (fst.st_mode & S_IWOTH) != 0;
  access.world_read = (fst.st_mode & S_IROTH) != 0;
  access.folder_owner = owner_of(dst);
  access.folder_writable_by_others =
      (dst.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (dst.st_mode & S_ISVTX) == 0;
  out = std::move(file);
  return 0;
}

}  // namespace tovask::platform
