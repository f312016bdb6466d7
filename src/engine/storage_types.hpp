#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "engine/reply.hpp"
#include "platform/confined_dir.hpp"

namespace tovask::ftp::engine {

enum class StorageErrorKind {
  FileBusy,
  FileUnavailable,
  DirectoryUnavailable,
  DirectoryNotEmpty,
  AccessDenied,
  TransferAborted,
  LocalFailure,
  UnknownPageType,
  InsufficientStorage,
  AllocationExceeded,
  FileNameNotAllowed,
  NotImplemented,
};

// How a storage call or a transfer failed: the kind decides the reply, the OS
// code behind it (0 when there is none) goes to the log.
struct StorageError {
  StorageErrorKind kind;
  int os_error = 0;

  // The kind's long text, then ": " and the OS's text when there is a code.
  std::string text() const;
};

// "{code} {reply text}" of the kind, as a single-line reply.
FtpReply storage_reply(StorageErrorKind kind);
inline FtpReply storage_reply(const StorageError& error) {
  return storage_reply(error.kind);
}
// The kind's own description, e.g. "550 Permanent file not available".
const char* storage_long_text(StorageErrorKind kind);
// Operating-system error code (errno, or a Windows error) to kind.
StorageErrorKind storage_kind_from_os_error(int code);
// The failure of an OS call on a file, a folder or a data connection: a path
// that would leave the user's folder is AccessDenied, the rest goes by
// storage_kind_from_os_error.
StorageError storage_error_from_os(int code);

// A value or the storage failure that prevented it.
template <class T>
class StorageResult {
 public:
  using value_type = T;

  StorageResult(T value) : v_(std::move(value)) {}
  StorageResult(StorageError error) : v_(error) {}
  StorageResult(StorageErrorKind kind) : v_(StorageError{kind}) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const StorageError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, StorageError> v_;
};

// What a listing needs to know of an entry: what the OS tells of it.
using platform::FileStat;
using platform::FileTime;

struct DirEntry {
  std::string name;  // last component, U+FFFD for what cannot be represented
  FileStat meta;
};

}  // namespace tovask::ftp::engine
