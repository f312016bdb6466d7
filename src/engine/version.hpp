/*
 * Gives the engine's name and version as compile-time string constants.
 */
#pragma once

namespace tovask::ftp::engine {

inline constexpr const char* kEngineName = "Tovask FTP engine";
inline constexpr const char* kEngineVersion = "0.1.0";

}  // namespace tovask::ftp::engine
