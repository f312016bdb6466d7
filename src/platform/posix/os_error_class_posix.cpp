/*
 * Sorts errno values into the few classes that callers tell apart, with Other for the rest.
 */
#include <cerrno>

#include "platform/os_error.hpp"

namespace tovask::platform {

OsErrorClass classify_os_error(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case EEXIST:
      return OsErrorClass::NotFound;
    case EACCES:
    case EPERM:
      return OsErrorClass::AccessDenied;
    case ECONNRESET:
    case ECONNABORTED:
    // Writing to a connection whose reading end is gone gives this code.
    case EPIPE:
      return OsErrorClass::ConnectionLost;
    default:
      return OsErrorClass::Other;
  }
}

}  // namespace tovask::platform
