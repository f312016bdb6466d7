#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "ftp/engine/reply.hpp"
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

struct StorageError {
  StorageErrorKind kind;
};

// "{code} {reply text}" of the kind, as a single-line reply.
FtpReply storage_reply(StorageErrorKind kind);
// The kind's own description, e.g. "550 Permanent file not available".
const char* storage_long_text(StorageErrorKind kind);
// Operating-system error code (errno, or a Windows error) to kind.
StorageErrorKind storage_kind_from_os_error(int code);

// What a listing needs to know of an entry: what the OS tells of it.
using Metadata = platform::FileStat;

struct DirEntry {
  std::string name;  // last component, U+FFFD for what cannot be represented
  Metadata meta;
};

}  // namespace tovask::ftp::engine
