/*
 * Folds a path into a stack of plain names and writes it out again from "/". Because ".." pops the
 * stack, a climb above the top shows up as a pop from an empty one, which fails the whole path.
 */
#include "engine/vpath.hpp"

namespace tovask::ftp::engine {

using platform::ComponentKind;
using platform::PathStyle;

std::optional<std::vector<std::string>> virtual_names(PathStyle style, std::string_view path) {
  std::vector<std::string> names;
  for (const auto& c : platform::path_components(style, path)) {
    switch (c.kind) {
      case ComponentKind::Prefix:
        return std::nullopt;
      // A root inside the joined path starts over at the top, so names gathered before it are
      // dropped.
      case ComponentKind::Root:
        names.clear();
        break;
      case ComponentKind::CurDir:
        break;
      case ComponentKind::ParentDir:
        // "a/../.." empties the stack at the first ".." and fails at the second; it is not clamped
        // to the top.
        if (names.empty()) return std::nullopt;
        names.pop_back();
        break;
      case ComponentKind::Normal:
        names.emplace_back(c.text);
        break;
    }
  }
  return names;
}

namespace {

std::string render(PathStyle style, const std::vector<std::string>& names) {
  std::string out = "/";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The leading "/" is already there, so {"a", "b"} becomes "/a/b" on POSIX and "/a\b" on
    // Windows.
    if (i > 0) out += platform::preferred_separator(style);
    out += names[i];
  }
  return out;
}

}  // namespace

std::optional<std::string> resolve_path(PathStyle style, std::string_view cwd,
                                        std::string_view arg) {
  auto names = virtual_names(style, platform::join_path(style, cwd, arg));
  if (!names) return std::nullopt;
  return render(style, *names);
}

std::string parent_path(PathStyle style, std::string_view cwd) {
  auto names = virtual_names(style, cwd);
  if (!names || names->empty()) return "/";
  names->pop_back();
  return render(style, *names);
}

}  // namespace tovask::ftp::engine
