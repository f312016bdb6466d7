/*
 * Fills buffers from OpenSSL's secure generator and aborts on failure, so callers never see
 * unfilled bytes.
 */
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

#include "platform/random.hpp"

namespace tovask::platform {

void secure_random_bytes(std::span<std::byte> out) {
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size())) != 1) {
    std::fputs("secure random source failed\n", stderr);
    std::abort();
  }
}

}  // namespace tovask::platform
