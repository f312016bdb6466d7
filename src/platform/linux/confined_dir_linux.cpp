/*
 * Works on paths relative to an open folder, with the kernel refusing any that would lead out of
 * it. Lists of names are joined with slashes and resolved by one openat2 helper; operations that
 * create, remove or rename a name open its parent that way, then act on the bare last name. The
 * folder handles kept are O_PATH, good as starting points only, so listing and syncing open the
 * folder again for reading. Failures come back as error codes, and an output handle is replaced
 * only on success.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "platform/confined_dir.hpp"

namespace tovask::platform {

namespace {

// Names are not checked here: a ".." passes through and is left to the kernel's resolution. {"a",
// "b"} gives "a/b", and an empty list gives ".", the starting folder itself.
std::string joined(ConfinedDir::Names rel) {
  if (rel.empty()) return ".";
  std::string out;
  for (const auto& name : rel) {
    if (!out.empty()) out += '/';
    out += name;
  }
  return out;
}

// Resolves beneath `dirfd`: ".." above it, absolute links and links leading
// out all fail with EXDEV, and the check cannot be raced by a rename.
int open_beneath(int dirfd, ConfinedDir::Names rel, int flags, mode_t mode, int& out_fd) {
  std::string path = joined(rel);
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // openat2 fails with EINVAL on a non-zero mode when the flags cannot create a file.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // Bounded, so that steady renaming elsewhere cannot hold the caller here: after 16 disturbed
  // tries it gets EAGAIN.
  for (int attempt = 0; attempt < 16; ++attempt) {
    long fd = ::syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how);
    if (fd >= 0) {
      out_fd = static_cast<int>(fd);
      return 0;
    }
    // EAGAIN: a concurrent rename disturbed the walk; the kernel asks to retry.
    if (errno == EINTR || errno == EAGAIN) continue;
    return errno == EXDEV ? kOutsideFolder : errno;
  }
  return EAGAIN;
}

// Closes its descriptor on every way out of a function. Code that hands the descriptor on sets fd
// to -1, or it would be closed under its new owner.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The parent folder of the last name, and that name.
int open_parent(int dirfd, ConfinedDir::Names rel, Fd& parent, std::string& name) {
  if (rel.empty()) return EINVAL;
  name = rel.back();
  // For {"a", "b", "c"} this opens "a/b" and leaves "c" in name. A single name leaves an empty
  // list, which opens dirfd's own folder.
  return open_beneath(dirfd, rel.first(rel.size() - 1), O_PATH | O_DIRECTORY, 0, parent.fd);
}

FileStat to_stat(const struct stat& st) {
  FileStat out;
  out.is_dir = S_ISDIR(st.st_mode);
  out.is_symlink = S_ISLNK(st.st_mode);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.modified = st.st_mtim.tv_sec;
  return out;
}

// Opens without blocking on FIFOs or devices, then accepts regular files only.
int open_regular(int dirfd, ConfinedDir::Names rel, int flags, File& out) {
  Fd f;
  if (int e = open_beneath(dirfd, rel, flags | O_NONBLOCK | O_NOCTTY, 0644, f.fd)) return e;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EACCES;
  int fl = ::fcntl(f.fd, F_GETFL);
  // O_NONBLOCK was wanted for the open alone; the flags are read first so that clearing it keeps
  // the others, such as O_APPEND.
  if (fl < 0 || ::fcntl(f.fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return errno;
  out = File(f.fd, (flags & O_APPEND) != 0);
  // The File owns the descriptor from here on.
  f.fd = -1;
  return 0;
}

}  // namespace

ConfinedDir::ConfinedDir(ConfinedDir&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

ConfinedDir& ConfinedDir::operator=(ConfinedDir&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

ConfinedDir::~ConfinedDir() {
  if (fd_ >= 0) ::close(fd_);
}

bool ConfinedDir::is_open() const {
  return fd_ >= 0;
}

// The root path itself is not confined: it is resolved as the system does, links included.
// Everything opened later starts from this handle, so it stays on the same folder even if that is
// renamed.
int ConfinedDir::open_root(std::string_view absolute_utf8, ConfinedDir& out) {
  std::string path(absolute_utf8);
  int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Assigning an empty object closes the folder that out held before.
  out = ConfinedDir();
  out.fd_ = fd;
  return 0;
}

int ConfinedDir::open_dir(Names rel, ConfinedDir& out) const {
  int fd = -1;
  if (int e = open_beneath(fd_, rel, O_PATH | O_DIRECTORY, 0, fd)) return e;
  out = ConfinedDir();
  out.fd_ = fd;
  return 0;
}

// A link in the last place is followed, so the result describes its target, and a link leading
// outside fails. Listings differ: they describe the link itself.
int ConfinedDir::stat(Names rel, FileStat& out) const {
  Fd f;
  if (int e = open_beneath(fd_, rel, O_PATH, 0, f.fd)) return e;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return errno;
  out = to_stat(st);
  return 0;
}

DirReader::DirReader(DirReader&& o) noexcept
    : at_end_(o.at_end_), dir_(std::exchange(o.dir_, nullptr)) {}

DirReader& DirReader::operator=(DirReader&& o) noexcept {
  if (this != &o) {
    close();
    at_end_ = o.at_end_;
    dir_ = std::exchange(o.dir_, nullptr);
  }
  return *this;
}

DirReader::~DirReader() {
  close();
}

void DirReader::close() {
  if (dir_ != nullptr) ::closedir(static_cast<DIR*>(std::exchange(dir_, nullptr)));
}

// Passes entries to the callback until it returns false or the folder ends. A stop by the callback
// returns 0 and keeps the position, so the next call goes on with the entry after the last one
// given.
int DirReader::read(const std::function<bool(NamedStat&&)>& each) {
  DIR* dir = static_cast<DIR*>(dir_);
  if (dir == nullptr || at_end_) return 0;
  const int dfd = ::dirfd(dir);
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // be zero beforehand.
    errno = 0;
    dirent* ent = ::readdir(dir);
    if (ent == nullptr) {
      // Set after a failure too: the error is reported once, and later calls return 0 without
      // reading.
      at_end_ = true;
      return errno;
    }
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // The entry may vanish between readdir and fstatat; then it is skipped.
    if (::fstatat(dfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    NamedStat item{std::move(name), to_stat(st)};
    if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      ssize_t n = ::readlinkat(dfd, ent->d_name, buf, sizeof buf);
      // readlinkat adds no terminating zero, so the length comes from its result. If it fails, the
      // entry is still reported, without a target.
      if (n >= 0) item.stat.link_target = std::string(buf, static_cast<std::size_t>(n));
    }
    if (!each(std::move(item))) return 0;
  }
}

int ConfinedDir::open_entries(Names rel, DirReader& out) const {
  Fd f;
  if (int e = open_beneath(fd_, rel, O_RDONLY | O_DIRECTORY, 0, f.fd)) return e;
  DIR* dir = ::fdopendir(f.fd);
  if (dir == nullptr) return errno;
  // The DIR stream now owns the descriptor, and closedir will close it.
  f.fd = -1;
  DirReader reader;
  reader.dir_ = dir;
  out = std::move(reader);
  return 0;
}

int ConfinedDir::open_read(Names rel, File& out) const {
  return open_regular(fd_, rel, O_RDONLY, out);
}

// Creates the file if it is missing but does not truncate an existing one: old bytes stay until
// overwritten or cut off by the caller.
int ConfinedDir::open_write(Names rel, File& out) const {
  return open_regular(fd_, rel, O_WRONLY | O_CREAT, out);
}

int ConfinedDir::open_append(Names rel, File& out) const {
  return open_regular(fd_, rel, O_WRONLY | O_CREAT | O_APPEND, out);
}

int ConfinedDir::make_dir(Names rel) const {
  Fd parent;
  std::string name;
  if (int e = open_parent(fd_, rel, parent, name)) return e;
  return ::mkdirat(parent.fd, name.c_str(), 0755) == 0 ? 0 : errno;
}

int ConfinedDir::remove_dir(Names rel) const {
  Fd parent;
  std::string name;
  if (int e = open_parent(fd_, rel, parent, name)) return e;
  return ::unlinkat(parent.fd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int ConfinedDir::remove_file(Names rel) const {
  Fd parent;
  std::string name;
  if (int e = open_parent(fd_, rel, parent, name)) return e;
  // A link is removed itself, never what it points to.
  return ::unlinkat(parent.fd, name.c_str(), 0) == 0 ? 0 : errno;
}

// Both parents are resolved before anything changes. An existing file at the target is replaced in
// one step; a move between file systems fails with EXDEV.
int ConfinedDir::rename(Names from, Names to) const {
  Fd from_parent, to_parent;
  std::string from_name, to_name;
  if (int e = open_parent(fd_, from, from_parent, from_name)) return e;
  if (int e = open_parent(fd_, to, to_parent, to_name)) return e;
  return ::renameat(from_parent.fd, from_name.c_str(), to_parent.fd, to_name.c_str()) == 0 ? 0
                                                                                           : errno;
}

// Makes the creation, renaming or removal of a name durable by syncing the folder that holds it.
// The file's contents are not covered.
int ConfinedDir::sync_name(Names rel) const {
  if (rel.empty()) return EINVAL;
  // The O_PATH handles kept elsewhere cannot be synced: the folder is opened
  // for reading, through the same confinement.
  Fd dir;
  if (int e = open_beneath(fd_, rel.first(rel.size() - 1), O_RDONLY | O_DIRECTORY, 0, dir.fd)) {
    return e;
  }
  return ::fsync(dir.fd) == 0 ? 0 : errno;
}

int ConfinedDir::set_modified(Names rel, FileTime time) const {
  // The entry itself is resolved beneath the folder, links included, and the
  // time is set on what that handle holds: no path is looked up again.
  Fd f;
  if (int e = open_beneath(fd_, rel, O_PATH, 0, f.fd)) return e;
  using namespace std::chrono;
  const auto since = time.time_since_epoch();
  // floor rather than truncation keeps the nanoseconds from going negative before 1970: -0.25 s
  // becomes -1 s plus 750000000 ns.
  const auto secs = floor<seconds>(since);
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = static_cast<time_t>(secs.count());
  times[1].tv_nsec = static_cast<long>(duration_cast<nanoseconds>(since - secs).count());
  if (::utimensat(f.fd, "", times, AT_EMPTY_PATH) == 0) return 0;
  if (errno != EINVAL) return errno;
  // A kernel that takes no AT_EMPTY_PATH here still reaches the same handle
  // through its /proc entry.
  const std::string self = "/proc/self/fd/" + std::to_string(f.fd);
  return ::utimensat(AT_FDCWD, self.c_str(), times, 0) == 0 ? 0 : errno;
}

// A slash would turn one name into several path levels once joined, and a zero byte would cut the
// path short at c_str().
bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

}  // namespace tovask::platform
