#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.hpp"

namespace tovask::ftp::engine {

// Virtual paths of a session: "/" is the top of the user's folder. These
// functions are lexical only; the storage still confines what the OS resolves.

// The plain names of `path` read from the top ("a/../b" gives {"b"}), or
// nothing when it climbs above the top or carries a drive or share prefix.
std::optional<std::vector<std::string>> virtual_names(platform::PathStyle style,
                                                      std::string_view path);

// `arg` joined to `cwd` the way the platform joins paths, with "." and ".."
// folded: "/docs" + "new" is "/docs/new" (POSIX) or "/docs\new" (Windows).
// Nothing when the result would lie above the top.
std::optional<std::string> resolve_path(platform::PathStyle style, std::string_view cwd,
                                        std::string_view arg);

// `cwd` without its last name; "/" stays "/".
std::string parent_path(platform::PathStyle style, std::string_view cwd);

}  // namespace tovask::ftp::engine
