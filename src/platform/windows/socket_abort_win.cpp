/*
 * Shuts down both directions of a socket without closing its handle.
 */
#include <winsock2.h>

#include "platform/socket_abort.hpp"

namespace tovask::platform {

void shutdown_socket(std::uintptr_t native_handle) {
  ::shutdown(static_cast<SOCKET>(native_handle), SD_BOTH);
}

}  // namespace tovask::platform
