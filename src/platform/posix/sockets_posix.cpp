/*
 * Lets listeners reuse an address on POSIX systems.
 */
#include "platform/sockets.hpp"

namespace tovask::platform {

bool reuse_address_when_listening() {
  return true;
}

}  // namespace tovask::platform
