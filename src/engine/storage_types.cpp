/*
 * Turns storage failures into what the client is told and what the log shows. An OS error code
 * enters through storage_error_from_os, which settles on a kind and keeps the code beside it. One
 * table then serves both ways out: the short text for the reply, the long one for
 * StorageError::text. Nothing here holds state, so calls may come in any order.
 */
#include "engine/storage_types.hpp"

#include "platform/confined_dir.hpp"
#include "platform/os_error.hpp"

namespace tovask::ftp::engine {

namespace {

struct KindTexts {
  int code;
  const char* reply;
  // Repeats `code` as its first three digits, so a change to one needs the other changed too.
  const char* long_text;
};

KindTexts texts(StorageErrorKind kind) {
  switch (kind) {
    case StorageErrorKind::FileBusy:
      return {450, "File not found", "450 Transient file not available"};
    case StorageErrorKind::FileUnavailable:
      return {550, "File not found", "550 Permanent file not available"};
    case StorageErrorKind::DirectoryUnavailable:
      return {550, "Directory not found", "550 Permanent directory not available"};
    case StorageErrorKind::DirectoryNotEmpty:
      return {550, "Directory not empty", "550 The directory is not empty"};
    case StorageErrorKind::AccessDenied:
      return {550, "Permission denied", "550 Permission denied"};
    case StorageErrorKind::TransferAborted:
      return {426, "Connection closed", "426 Connection closed transfer aborted"};
    case StorageErrorKind::LocalFailure:
      return {451, "Local error", "451 Local error"};
    case StorageErrorKind::UnknownPageType:
      return {551, "Page type unknown", "551 Page type unknown"};
    case StorageErrorKind::InsufficientStorage:
      return {452, "Insufficient storage space", "452 Insufficient storage space error"};
    case StorageErrorKind::AllocationExceeded:
      return {552, "Exceeded storage allocation", "552 Exceeded storage allocation error"};
    case StorageErrorKind::FileNameNotAllowed:
      return {553, "File name not allowed", "553 File name not allowed error"};
    case StorageErrorKind::NotImplemented:
      return {502, "Command not implemented", "502 Command not implemented"};
  }
  // Reached only by a value outside the enumerators, which is then answered as LocalFailure.
  return {451, "Local error", "451 Local error"};
}

}  // namespace

FtpReply storage_reply(StorageErrorKind kind) {
  KindTexts t = texts(kind);
  return FtpReply::single(t.code, t.reply);
}

const char* storage_long_text(StorageErrorKind kind) {
  return texts(kind).long_text;
}

std::string StorageError::text() const {
  std::string out = storage_long_text(kind);
  // Tested before the general case, so this code is never given to os_error_text: the result is
  // "550 Permission denied: the path leads outside the user's folder".
  if (os_error == platform::kOutsideFolder) {
    out += ": the path leads outside the user's folder";
  } else if (os_error != 0) {
    out += ": " + platform::os_error_text(os_error);
  }
  return out;
}

StorageError storage_error_from_os(int code) {
  if (code == platform::kOutsideFolder) return {StorageErrorKind::AccessDenied, code};
  return {storage_kind_from_os_error(code), code};
}

// No case yields AllocationExceeded, so file_failure in the transfer code tests for a full disk
// before it gets here. NotFound becomes FileUnavailable even for a folder.
StorageErrorKind storage_kind_from_os_error(int code) {
  switch (platform::classify_os_error(code)) {
    case platform::OsErrorClass::NotFound:
      return StorageErrorKind::FileUnavailable;
    case platform::OsErrorClass::AccessDenied:
      return StorageErrorKind::AccessDenied;
    case platform::OsErrorClass::ConnectionLost:
      return StorageErrorKind::TransferAborted;
    case platform::OsErrorClass::Other:
      break;
  }
  return StorageErrorKind::LocalFailure;
}

}  // namespace tovask::ftp::engine
