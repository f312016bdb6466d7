/*
 * Declines address reuse for listening sockets on Windows, unconditionally.
 */
#include "platform/sockets.hpp"

namespace tovask::platform {

bool reuse_address_when_listening() {
  return false;
}

}  // namespace tovask::platform
