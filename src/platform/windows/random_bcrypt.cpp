// windows.h must come before bcrypt.h.
#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>

#include "platform/random.hpp"

namespace tovask::platform {

// Fills the whole span or ends the process, so a caller never goes on with unfilled bytes. The
// null algorithm handle is valid only together with the system-preferred flag.
void secure_random_bytes(std::span<std::byte> out) {
  NTSTATUS st = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (st < 0) {
    std::fputs("secure random source failed\n", stderr);
    std::abort();
  }
}

}  // namespace tovask::platform
