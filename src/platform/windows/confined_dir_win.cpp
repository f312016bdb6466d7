// Every path is walked one name at a time, each name opened relative to the
// handle of the folder before it, so that no string path is ever rebuilt
// from client input. A name that is a reparse point (symbolic link, junction)
// is followed only when the folder it leads to still lies inside the
// confining folder; otherwise the operation fails with kOutsideFolder.
// Nothing is ever created through a link: one is followed only to what
// already exists.
#include <windows.h>
#include <winternl.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/confined_dir.hpp"

namespace tovask::platform {

namespace {

#ifndef FILE_OPEN
// These NT constants are defined only where the included headers leave them out.
#define FILE_OPEN 0x00000001
#endif
#ifndef FILE_CREATE
#define FILE_CREATE 0x00000002
#endif
#ifndef FILE_OPEN_IF
#define FILE_OPEN_IF 0x00000003
#endif
#ifndef FILE_DIRECTORY_FILE
#define FILE_DIRECTORY_FILE 0x00000001
#endif
#ifndef FILE_NON_DIRECTORY_FILE
#define FILE_NON_DIRECTORY_FILE 0x00000040
#endif
#ifndef FILE_SYNCHRONOUS_IO_NONALERT
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020
#endif
#ifndef FILE_OPEN_REPARSE_POINT
#define FILE_OPEN_REPARSE_POINT 0x00200000
#endif
#ifndef FILE_OPEN_FOR_BACKUP_INTENT
#define FILE_OPEN_FOR_BACKUP_INTENT 0x00004000
#endif
#ifndef OBJ_CASE_INSENSITIVE
#define OBJ_CASE_INSENSITIVE 0x00000040L
#endif

using NtCreateFileFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                    PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtSetInformationFileFn = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG);

// NT entry points looked up at run time. A null member means the lookup failed, so users test the
// ones they need before calling.
struct NtApi {
  NtCreateFileFn create = nullptr;
  NtSetInformationFileFn set_information = nullptr;
  RtlNtStatusToDosErrorFn to_dos = nullptr;
};

const NtApi& nt() {
  // Initialised once, on first use, also when several threads arrive together. GetModuleHandleW
  // adds no reference to the module, so there is nothing to free.
  static const NtApi api = [] {
    NtApi a;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll != nullptr) {
      a.create = reinterpret_cast<NtCreateFileFn>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
      a.set_information = reinterpret_cast<NtSetInformationFileFn>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetInformationFile")));
      a.to_dos = reinterpret_cast<RtlNtStatusToDosErrorFn>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    }
    return a;
  }();
  return api;
}

// Lets others read, write, rename or delete an object while one of these handles is open on it.
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Converts in two calls, one to measure and one to fill. MB_ERR_INVALID_CHARS makes the measuring
// call return 0 on malformed UTF-8, so the result is then empty instead of holding replacement
// characters.
std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                              nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                        out.data(), n);
  }
  return out;
}

// Takes a length because the names in a directory listing are not null-terminated.
std::string narrow(const wchar_t* s, std::size_t len) {
  if (len == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len), out.data(), n, nullptr, nullptr);
  }
  return out;
}

// Sole owner of one kernel handle. A moved-from object holds INVALID_HANDLE_VALUE, so each handle
// is closed once.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v) {}
  Handle(Handle&& o) noexcept : h(std::exchange(o.h, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h = std::exchange(o.h, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  ~Handle() { reset(); }
  void reset() {
    // Null counts as empty too, since Windows calls use either value for "no handle".
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
  // Hands the handle to the caller, who must close it from then on.
  HANDLE release() { return std::exchange(h, INVALID_HANDLE_VALUE); }
};

// Opens or creates one name below the folder behind `dir`. Returns 0 or a Win32 error code; on
// failure `out` keeps what it had, on success its earlier handle is closed.
int open_relative(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG disposition,
                  ULONG options, Handle& out) {
  const NtApi& api = nt();
  if (api.create == nullptr || api.to_dos == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
  UNICODE_STRING us;
  us.Buffer = const_cast<wchar_t*>(name.c_str());
  // Counted in bytes without a terminator: "ab" gives 4.
  us.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  us.MaximumLength = us.Length;
  OBJECT_ATTRIBUTES oa;
  oa.Length = sizeof oa;
  // With a root directory set, the system looks the name up from this handle and not from a path,
  // so renaming a folder further up does not redirect the open.
  oa.RootDirectory = dir;
  oa.ObjectName = &us;
  oa.Attributes = OBJ_CASE_INSENSITIVE;
  oa.SecurityDescriptor = nullptr;
  oa.SecurityQualityOfService = nullptr;
  IO_STATUS_BLOCK iosb{};
  HANDLE h = INVALID_HANDLE_VALUE;
  // FILE_SYNCHRONOUS_IO_NONALERT requires SYNCHRONIZE access, which is why it is added to whatever
  // the caller asks for.
  LONG status = api.create(
      &h, access | SYNCHRONIZE, &oa, &iosb, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll, disposition,
      options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
  // Negative NTSTATUS values are warnings and errors; they are translated so that callers see
  // Win32 codes only.
  if (status < 0) return static_cast<int>(api.to_dos(status));
  out = Handle(h);
  return 0;
}

// Returns the path of the opened object with links resolved, or an empty string on failure, which
// is_within then refuses.
std::wstring final_path(HANDLE h) {
  std::wstring buf(512, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    // On success n leaves out the terminator and is smaller than the buffer. Otherwise it is the
    // size needed, and the loop asks again because the path may have changed meanwhile.
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(n + 1);
  }
}

// Compares whole path components, ignoring case. With a top of C:\data, C:\DATA\a is inside, while
// C:\data2 shares the prefix but is refused because the next character is "2". An empty path or
// top is never a match.
bool is_within(const std::wstring& path, const std::wstring& top) {
  if (path.empty() || top.empty() || path.size() < top.size()) return false;
  if (CompareStringOrdinal(path.c_str(), static_cast<int>(top.size()), top.c_str(),
                           static_cast<int>(top.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  return path.size() == top.size() || path[top.size()] == L'\\' || top.back() == L'\\';
}

// A failed query counts as "no link"; Walk::step still checks the final path of whatever it opens.
bool is_reparse_point(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// FILETIME counts 100 ns ticks since 1601. Dividing by 10,000,000 gives seconds, and
// 11,644,473,600 is the number of seconds from 1601 to 1970: 116,444,736,000,000,000 ticks become
// 0. Fractions of a second are dropped.
std::time_t to_unix(FILETIME ft) {
  ULARGE_INTEGER v;
  v.LowPart = ft.dwLowDateTime;
  v.HighPart = ft.dwHighDateTime;
  return static_cast<std::time_t>(v.QuadPart / 10'000'000ULL - 11'644'473'600ULL);
}

// The same conversion for directory entries, which carry the ticks as one 64-bit value.
std::time_t to_unix(LARGE_INTEGER t) {
  return static_cast<std::time_t>(static_cast<ULONGLONG>(t.QuadPart) / 10'000'000ULL -
                                  11'644'473'600ULL);
}

}  // namespace

// What the walks below need of the object: its handle and the final path
// that every handle it opens must stay within.
struct Walk {
  // Borrowed, as is `top`: the ConfinedDir they come from must outlive the walk and keep its path
  // unchanged meanwhile.
  HANDLE root;
  const std::wstring& top;

  // Opens `name` below `dir` the way `access`/`disposition`/`options` ask;
  // a reparse point is followed only when it leads inside `top`.
  int step(HANDLE dir, const std::string& name, ACCESS_MASK access, ULONG disposition,
           ULONG options, Handle& out) const {
    // The probe opens the entry itself, link or not, with just the right to read its attributes,
    // so that a link is recognised before anything is followed.
    std::wstring wname = widen(name);
    Handle probe;
    int e =
        open_relative(dir, wname, FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_OPEN_REPARSE_POINT, probe);
    // A failed probe is not an error yet: the name may be about to be created, and otherwise the
    // open below reports why it failed.
    if (e == 0 && is_reparse_point(probe.h)) {
      probe.reset();
      Handle followed;
      // FILE_OPEN replaces the requested disposition, so a request that may create can only reach
      // an existing target through a link.
      if (int f = open_relative(dir, wname, access, FILE_OPEN, options, followed)) return f;
      if (!is_within(final_path(followed.h), top)) return kOutsideFolder;
      // Assigned only after the check, so a refused target never reaches the caller.
      out = std::move(followed);
      return 0;
    }
    probe.reset();
    // An open that may create never follows a link: the name may have been
    // swapped for one since the probe, and the file would be made where the
    // link points before the check below could refuse it.
    const bool creates = disposition != FILE_OPEN;
    // The attribute query after the open needs this right even if the caller did not ask for it.
    const ACCESS_MASK rights = creates ? access | FILE_READ_ATTRIBUTES : access;
    const ULONG how = creates ? options | FILE_OPEN_REPARSE_POINT : options;
    if (int f = open_relative(dir, wname, rights, disposition, how, out)) return f;
    if (creates) {
      BY_HANDLE_FILE_INFORMATION info{};
      if (!GetFileInformationByHandle(out.h, &info)) {
        out.reset();
        return static_cast<int>(GetLastError());
      }
      // The link itself was opened, and is left as it is.
      if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        out.reset();
        return ERROR_ACCESS_DENIED;
      }
    }
    // The name may have been swapped for a link between the two opens.
    if (!is_within(final_path(out.h), top)) {
      out.reset();
      return kOutsideFolder;
    }
    return 0;
  }

  // The folder that holds the last name (the root itself for one name).
  int parent(ConfinedDir::Names rel, Handle& out) const {
    // `cur` owns the folder reached so far, and `at` is the handle to open the next name from. For
    // a, b, c.txt the loop opens a below the root, then b below a, and returns b.
    Handle cur;
    HANDLE at = root;
    // Written as i + 1 < size so that an empty list does not wrap around.
    for (std::size_t i = 0; i + 1 < rel.size(); ++i) {
      Handle next;
      if (int e = step(at, rel[i], FILE_TRAVERSE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                       FILE_OPEN, FILE_DIRECTORY_FILE, next)) {
        return e;
      }
      // This closes the previous folder, which is possible only now that the next one has been
      // opened relative to it.
      cur = std::move(next);
      at = cur.h;
    }
    // No folder was opened on the way, so the root is the parent. It is duplicated because `out`
    // will close its handle, while the original stays with the ConfinedDir.
    if (cur.h == INVALID_HANDLE_VALUE) {
      HANDLE dup = INVALID_HANDLE_VALUE;
      if (!DuplicateHandle(GetCurrentProcess(), root, GetCurrentProcess(), &dup, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        return static_cast<int>(GetLastError());
      }
      cur = Handle(dup);
    }
    out = std::move(cur);
    return 0;
  }

  // Combines parent and step for callers that want the last name followed if it is a link.
  // make_dir, remove_entry and rename call parent alone and open the last name themselves.
  int open(ConfinedDir::Names rel, ACCESS_MASK access, ULONG disposition, ULONG options,
           Handle& out) const {
    // The requested disposition is ignored here, as the root already exists. No path check is
    // needed either, since the object opened is the confining folder itself.
    if (rel.empty()) {
      Handle self;
      std::wstring dot;  // an empty name opens the folder itself
      if (int e = open_relative(root, dot, access, FILE_OPEN, options, self)) return e;
      out = std::move(self);
      return 0;
    }
    Handle dir;
    if (int e = parent(rel, dir)) return e;
    return step(dir.h, rel.back(), access, disposition, options, out);
  }
};

ConfinedDir::ConfinedDir(ConfinedDir&& o) noexcept
    : handle_(std::exchange(o.handle_, INVALID_HANDLE_VALUE)),
      final_path_(std::move(o.final_path_)) {}

ConfinedDir& ConfinedDir::operator=(ConfinedDir&& o) noexcept {
  if (this != &o) {
    // The old handle is closed before it is overwritten, or it would leak.
    if (is_open()) CloseHandle(handle_);
    handle_ = std::exchange(o.handle_, INVALID_HANDLE_VALUE);
    final_path_ = std::move(o.final_path_);
  }
  return *this;
}

ConfinedDir::~ConfinedDir() {
  if (is_open()) CloseHandle(handle_);
}

bool ConfinedDir::is_open() const {
  return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr;
}

// The one place that opens a folder from a full path; links in that path are followed freely, and
// the folder they lead to becomes the limit for everything opened later.
int ConfinedDir::open_root(std::string_view absolute_utf8, ConfinedDir& out) {
  std::wstring path = widen(absolute_utf8);
  // FILE_FLAG_BACKUP_SEMANTICS is required to get a handle to a folder. Delete sharing is left
  // out, so the folder itself cannot be renamed or deleted while this handle is open, which would
  // make final_path_ stale.
  HANDLE h = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    return ERROR_DIRECTORY;
  }
  // Closes whatever `out` held before the new handle goes in.
  out = ConfinedDir();
  out.handle_ = h;
  out.final_path_ = final_path(h);
  return 0;
}

// The folder opened becomes a limit of its own: below `out`, a link to a place elsewhere in this
// folder is refused with kOutsideFolder.
int ConfinedDir::open_dir(Names rel, ConfinedDir& out) const {
  Handle dir;
  Walk walk{handle_, final_path_};
  if (int e = walk.open(rel, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, FILE_OPEN,
                        FILE_DIRECTORY_FILE, dir)) {
    return e;
  }
  // `dir` is already open at this point, so `out` may even be this same object.
  out = ConfinedDir();
  out.final_path_ = final_path(dir.h);
  out.handle_ = dir.release();
  return 0;
}

int ConfinedDir::stat(Names rel, FileStat& out) const {
  Handle h;
  Walk walk{handle_, final_path_};
  // Options of 0 accept files and folders alike. A link is followed, so the result describes its
  // target.
  if (int e = walk.open(rel, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, h)) return e;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.h, &info)) return static_cast<int>(GetLastError());
  out = FileStat{};
  out.is_dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The size comes in two 32-bit halves: high 1 and low 0 make 4 GiB.
  out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out.modified = to_unix(info.ftLastWriteTime);
  return 0;
}

namespace {

// One system call fetches up to this many bytes of entries, which DirReader::read then hands out
// one by one.
constexpr std::size_t kEntriesBuffer = 64 * 1024;

}  // namespace

DirReader::DirReader(DirReader&& o) noexcept
    : at_end_(o.at_end_),
      handle_(std::exchange(o.handle_, INVALID_HANDLE_VALUE)),
      buf_(std::move(o.buf_)),
      next_(o.next_),
      filled_(std::exchange(o.filled_, false)),
      restart_(o.restart_) {}

DirReader& DirReader::operator=(DirReader&& o) noexcept {
  if (this != &o) {
    close();
    at_end_ = o.at_end_;
    handle_ = std::exchange(o.handle_, INVALID_HANDLE_VALUE);
    buf_ = std::move(o.buf_);
    next_ = o.next_;
    filled_ = std::exchange(o.filled_, false);
    restart_ = o.restart_;
  }
  return *this;
}

DirReader::~DirReader() {
  close();
}

// May be called repeatedly, as the handle is cleared when it is closed.
void DirReader::close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
}

// Passes entries to `each` until it returns false or the folder ends. The position stays in the
// members, so a later call goes on with the entry after the last one delivered. A return of 0
// therefore means either paused or finished, and at_end_ tells which.
int DirReader::read(const std::function<bool(NamedStat&&)>& each) {
  if (handle_ == INVALID_HANDLE_VALUE || at_end_) return 0;
  for (;;) {
    if (!filled_) {
      // new[] aligns for any fundamental type, as the entries need.
      if (!buf_) buf_ = std::make_unique<unsigned char[]>(kEntriesBuffer);
      // The restart class begins at the first entry; once a batch has arrived, the plain class
      // continues where the handle left off.
      const FILE_INFO_BY_HANDLE_CLASS cls =
          restart_ ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo;
      if (!GetFileInformationByHandleEx(handle_, cls, buf_.get(), kEntriesBuffer)) {
        const DWORD e = GetLastError();
        // Set on errors too, so a failure is reported once and later calls return 0.
        at_end_ = true;
        return e == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(e);
      }
      restart_ = false;
      filled_ = true;
      next_ = 0;
    }
    const auto* p = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buf_.get() + next_);
    // An offset of 0 marks the last entry of the batch. The position moves on before the callback
    // runs, so stopping there does not deliver this entry twice. `p` stays valid, as the buffer is
    // refilled in a later round at the earliest.
    if (p->NextEntryOffset == 0) {
      filled_ = false;
    } else {
      next_ += p->NextEntryOffset;
    }
    // FileNameLength is in bytes, while narrow wants characters.
    std::string name = narrow(p->FileName, p->FileNameLength / sizeof(wchar_t));
    if (name == "." || name == "..") continue;
    NamedStat item;
    item.name = std::move(name);
    item.stat.is_dir = (p->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A listing describes the entry itself, so a link shows up as a link here, whereas
    // ConfinedDir::stat looks at its target.
    item.stat.is_symlink = (p->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    item.stat.size = static_cast<std::uint64_t>(p->EndOfFile.QuadPart);
    item.stat.modified = to_unix(p->LastWriteTime);
    if (!each(std::move(item))) return 0;
  }
}

// The reader gets a handle of its own because the listing position belongs to the opened handle;
// two readers of one folder do not disturb each other.
int ConfinedDir::open_entries(Names rel, DirReader& out) const {
  Handle dir;
  Walk walk{handle_, final_path_};
  if (int e = walk.open(rel, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, FILE_OPEN,
                        FILE_DIRECTORY_FILE, dir)) {
    return e;
  }
  DirReader reader;
  reader.handle_ = dir.release();
  out = std::move(reader);
  return 0;
}

int ConfinedDir::open_read(Names rel, File& out) const {
  Handle h;
  Walk walk{handle_, final_path_};
  // FILE_NON_DIRECTORY_FILE makes the open fail for a folder, and so for an empty name list as
  // well.
  if (int e = walk.open(rel, GENERIC_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE, h)) return e;
  out = File(h.release());
  return 0;
}

int ConfinedDir::open_write(Names rel, File& out) const {
  if (rel.empty()) return ERROR_ACCESS_DENIED;
  Handle h;
  Walk walk{handle_, final_path_};
  // FILE_OPEN_IF opens an existing file with its contents kept, or creates an empty one; nothing
  // is truncated here.
  if (int e =
          walk.open(rel, GENERIC_READ | GENERIC_WRITE, FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE, h)) {
    return e;
  }
  out = File(h.release());
  return 0;
}

int ConfinedDir::open_append(Names rel, File& out) const {
  if (rel.empty()) return ERROR_ACCESS_DENIED;
  Handle h;
  Walk walk{handle_, final_path_};
  // FILE_APPEND_DATA without FILE_WRITE_DATA (which GENERIC_WRITE holds):
  // every write then goes to the end of the file as it is at that moment.
  constexpr DWORD kAccess =
      FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
  if (int e = walk.open(rel, kAccess, FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE, h)) return e;
  out = File(h.release(), true);
  return 0;
}

int ConfinedDir::make_dir(Names rel) const {
  // An empty list means the confining folder, which exists already.
  if (rel.empty()) return ERROR_ALREADY_EXISTS;
  Handle dir;
  Walk walk{handle_, final_path_};
  // The parent folders must exist: they are opened, never created.
  if (int e = walk.parent(rel, dir)) return e;
  Handle made;
  // FILE_CREATE fails if the name is taken by a file or folder. The new handle serves no other
  // purpose and is closed on return.
  return open_relative(dir.h, widen(rel.back()), FILE_LIST_DIRECTORY, FILE_CREATE,
                       FILE_DIRECTORY_FILE, made);
}

namespace {

// Removes the entry itself (a link, never what it points to).
int remove_entry(HANDLE root, const std::wstring& top, ConfinedDir::Names rel, ULONG kind) {
  if (rel.empty()) return ERROR_ACCESS_DENIED;
  Handle dir;
  Walk walk{root, top};
  // Links on the way to the entry are followed if they stay inside; only the last name is taken as
  // it is.
  if (int e = walk.parent(rel, dir)) return e;
  Handle h;
  // `kind` makes the open fail when the entry is a file but a folder was asked for, or the
  // reverse.
  if (int e = open_relative(dir.h, widen(rel.back()), DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN,
                            kind | FILE_OPEN_REPARSE_POINT, h)) {
    return e;
  }
  // This marks the entry for deletion, and it goes away once the open handles to it are closed,
  // `h` among them. A folder that still has entries is refused here.
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(h.h, FileDispositionInfo, &info, sizeof info)) {
    return static_cast<int>(GetLastError());
  }
  return 0;
}

}  // namespace

int ConfinedDir::remove_dir(Names rel) const {
  // A link to a folder counts as a folder, so it is removed here and not by remove_file.
  return remove_entry(handle_, final_path_, rel, FILE_DIRECTORY_FILE);
}

int ConfinedDir::remove_file(Names rel) const {
  return remove_entry(handle_, final_path_, rel, FILE_NON_DIRECTORY_FILE);
}

int ConfinedDir::rename(Names from, Names to) const {
  // The confining folder can be neither moved nor replaced.
  if (from.empty() || to.empty()) return ERROR_ACCESS_DENIED;
  Walk walk{handle_, final_path_};
  Handle from_dir, to_dir;
  // Both parents are resolved before anything changes, so a bad or outside target leaves the
  // source untouched.
  if (int e = walk.parent(from, from_dir)) return e;
  if (int e = walk.parent(to, to_dir)) return e;
  Handle h;
  // No kind is given, so files and folders can both be renamed, and a link is renamed itself.
  // Renaming needs DELETE access on the source.
  if (int e = open_relative(from_dir.h, widen(from.back()), DELETE | FILE_READ_ATTRIBUTES,
                            FILE_OPEN, FILE_OPEN_REPARSE_POINT, h)) {
    return e;
  }
  // The new name is given relative to the handle of its folder. Only the NT
  // call takes such a pair as it is: SetFileInformationByHandle may turn the
  // name into a full path first (Wine does, against the current directory),
  // which would lose the folder.
  const NtApi& api = nt();
  if (api.set_information == nullptr || api.to_dos == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
  std::wstring target = widen(to.back());
  // The name follows the fixed part of the structure, so the buffer grows with it: "ab" adds 4
  // bytes.
  std::size_t size = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
  std::string storage(size, '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  // An existing file of the target name is replaced.
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = to_dir.h;
  // In bytes, and without a terminator, which is why none is copied.
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), info->FileName);
  IO_STATUS_BLOCK iosb{};
  constexpr ULONG kFileRenameInformation = 10;
  LONG status =
      api.set_information(h.h, &iosb, info, static_cast<ULONG>(size), kFileRenameInformation);
  if (status < 0) return static_cast<int>(api.to_dos(status));
  return 0;
}

int ConfinedDir::sync_name(Names) const {
  // NTFS journals its folder entries: a name that was created is not lost
  // once the file's own data is flushed.
  return 0;
}

int ConfinedDir::set_modified(Names rel, FileTime time) const {
  // 100 ns ticks since 1601. Zero and negative values mean "leave as it is"
  // or "stop updating" to the file system, so earlier times are refused.
  constexpr long long kTicksTo1970 = 116'444'736'000'000'000LL;
  // The largest millisecond count whose tick value still fits in 64 bits: 910,692,730,085,477.
  constexpr long long kMaxMs = (0x7FFF'FFFF'FFFF'FFFFLL - kTicksTo1970) / 10'000;
  const long long ms = time.time_since_epoch().count();
  // Checked before the multiplication, which could overflow otherwise. The lower limit,
  // -11,644,473,600,000 ms, is the start of 1601 and would give 0 ticks, so it is refused as well.
  if (ms <= -kTicksTo1970 / 10'000 || ms > kMaxMs) return ERROR_INVALID_PARAMETER;
  // One millisecond is 10,000 ticks: 1000 ms after 1970 gives 116,444,736,010,000,000.
  const long long ticks = ms * 10'000 + kTicksTo1970;
  Handle h;
  Walk walk{handle_, final_path_};
  // Works on files and folders; a link that stays inside is followed, and its target gets the new
  // time.
  if (int e = walk.open(rel, FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES, FILE_OPEN, 0, h)) {
    return e;
  }
  FILE_BASIC_INFO info{};  // zero times and attributes are left unchanged
  info.LastWriteTime.QuadPart = ticks;
  if (!SetFileInformationByHandle(h.h, FileBasicInfo, &info, sizeof info)) {
    return static_cast<int>(GetLastError());
  }
  return 0;
}

// Tells whether a name can stand as one path component on Windows. Separators would add
// components, and a colon would name a drive or an alternate data stream, as in a.txt:x.
bool is_plain_name(std::string_view name) {
  // Refusing the empty name first also makes the calls of back() at the end valid.
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Without the cast, UTF-8 bytes from 0x80 up could be negative and be refused as control
    // characters.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|') {
      return false;
    }
  }
  // Windows drops trailing dots and blanks, which would make two names one.
  return name.back() != '.' && name.back() != ' ';
}

}  // namespace tovask::platform
