/*
 * Ends traffic on a socket in both directions without closing its descriptor.
 */
#include <sys/socket.h>

#include "platform/socket_abort.hpp"

namespace tovask::platform {

void shutdown_socket(std::uintptr_t native_handle) {
  ::shutdown(static_cast<int>(native_handle), SHUT_RDWR);
}

}  // namespace tovask::platform
