#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace tovask::platform {

// Fills `out` from the operating system's cryptographically secure source.
// Aborts the process if the source fails: nothing sensible can go on without it.
void secure_random_bytes(std::span<std::byte> out);

std::uint32_t secure_random_u32();
std::uint64_t secure_random_u64();

}  // namespace tovask::platform
