#pragma once
#include <cstdint>

namespace tovask {

inline constexpr const char* APP_TITLE = "Tovask FTP Server v0.1.0";
inline constexpr const char* DEFAULT_BIND_IP = "0.0.0.0";
inline constexpr std::uint16_t DEFAULT_PORT = 21;
inline constexpr const char* DEFAULT_USER = "tovask";
inline constexpr std::uint16_t PASSIVE_PORT_FIRST = 50000;
inline constexpr std::uint16_t PASSIVE_PORT_LAST = 50020;

// PLATFORM_NAME and DEFAULT_ROOT differ per platform: see platform/defaults.hpp.

}  // namespace tovask
