/*
 * Builds random integers by filling a byte array of the same size from secure_random_bytes and
 * copying it over, so every bit pattern can occur.
 */
#include "platform/random.hpp"

#include <array>
#include <cstring>

namespace tovask::platform {

namespace {

template <class T>
T random_value() {
  std::array<std::byte, sizeof(T)> b;
  secure_random_bytes(b);
  T v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

}  // namespace

std::uint32_t secure_random_u32() {
  return random_value<std::uint32_t>();
}

std::uint64_t secure_random_u64() {
  return random_value<std::uint64_t>();
}

}  // namespace tovask::platform
