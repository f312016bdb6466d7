/*
 * Sorts Windows and Winsock error codes into the few classes callers act on. NotFound is wider
 * than its name: malformed names, bad drives and already existing files land there too.
 */
#include <winsock2.h>
#include <windows.h>

#include "platform/os_error.hpp"

namespace tovask::platform {

OsErrorClass classify_os_error(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return OsErrorClass::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return OsErrorClass::AccessDenied;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_NETNAME_DELETED:
    case ERROR_CONNECTION_ABORTED:
    case ERROR_OPERATION_ABORTED:
    // Winsock codes share one number space with the Win32 codes, so a single switch takes both.
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return OsErrorClass::ConnectionLost;
    default:
      return OsErrorClass::Other;
  }
}

}  // namespace tovask::platform
