#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tovask::platform {

// Path rules as pure functions, so that both styles can be tested anywhere.
// Windows: "\" and "/" separate, drive / UNC / device prefixes, joins with "\".
// POSIX: "/" separates, joins with "/".
enum class PathStyle { Windows, Posix };

PathStyle native_path_style();

enum class ComponentKind { Prefix, Root, CurDir, ParentDir, Normal };

struct PathComponent {
  ComponentKind kind;
  std::string_view text;
  bool operator==(const PathComponent&) const = default;
};

bool is_separator(PathStyle style, char c);
char preferred_separator(PathStyle style);

// Components in order. "." is reported only as the first component of a path
// without prefix or root, as the standard path iterators do; elsewhere it is
// skipped, and so are empty components from repeated or trailing separators.
std::vector<PathComponent> path_components(PathStyle style, std::string_view path);

bool has_root(PathStyle style, std::string_view path);
bool is_absolute(PathStyle style, std::string_view path);

// Appends `tail` to `base`: an absolute tail (or one with a prefix) replaces
// base; a rooted tail keeps only base's prefix; otherwise one separator joins.
std::string join_path(PathStyle style, std::string_view base, std::string_view tail);

// The last component when it is an ordinary name; empty otherwise.
std::string_view file_name(PathStyle style, std::string_view path);

}  // namespace tovask::platform

#include <filesystem>

namespace tovask::platform {

// A file-system path from UTF-8 text (the system's wide form on Windows).
std::filesystem::path to_fs_path(std::string_view utf8);
// UTF-8 text of a file-system path.
std::string from_fs_path(const std::filesystem::path& p);

}  // namespace tovask::platform
