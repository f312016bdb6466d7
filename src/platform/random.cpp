#include "platform/random.hpp"

#include <array>
#include <cstring>

namespace tovask::platform {

std::uint32_t secure_random_u32() {
  std::array<std::byte, 4> b;
  secure_random_bytes(b);
  std::uint32_t v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

std::uint64_t secure_random_u64() {
  std::array<std::byte, 8> b;
  secure_random_bytes(b);
  std::uint64_t v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

}  // namespace tovask::platform
