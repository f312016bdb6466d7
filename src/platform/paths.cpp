/*
 * Splits, classifies and joins path text by Windows or POSIX rules without touching the file
 * system. For Windows, windows_prefix measures the drive, UNC, verbatim or device part, and the
 * splitting, root tests and joining build on the length and flags it returns. Component texts and
 * the result of file_name are views into the caller's text, which must outlive them. The last two
 * functions convert between UTF-8 text and the standard library's path type.
 */
#include "platform/paths.hpp"

namespace tovask::platform {

PathStyle native_path_style() {
#ifdef _WIN32
  return PathStyle::Windows;
#else
  return PathStyle::Posix;
#endif
}

bool is_separator(PathStyle style, char c) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

char preferred_separator(PathStyle style) {
  return style == PathStyle::Windows ? '\\' : '/';
}

namespace {

struct Prefix {
  // Zero means that the path has no prefix.
  std::size_t length = 0;
  bool implies_root = false;  // UNC, verbatim and device prefixes
  bool is_disk = false;       // "C:"
};

bool is_sep_win(char c) {
  return c == '\\' || c == '/';
}

// Gives the size of `s` when no separator follows, so the result can serve directly as a prefix
// length. Verbatim paths are cut at backslashes only.
std::size_t next_sep(std::string_view s, std::size_t from, bool verbatim) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (verbatim ? s[i] == '\\' : is_sep_win(s[i])) return i;
  }
  return s.size();
}

// Length of "server\share" style pair starting at `from` (separator after share excluded).
std::size_t two_names(std::string_view s, std::size_t from, bool verbatim) {
  // For "\\srv\share\x" from 2, the first search stops at 5 and the second at 11, so the prefix is
  // "\\srv\share".
  std::size_t a = next_sep(s, from, verbatim);
  if (a == s.size()) return s.size();
  return next_sep(s, a + 1, verbatim);
}

bool is_drive(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' &&
         ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
}

Prefix windows_prefix(std::string_view s) {
  if (s.size() >= 2 && is_sep_win(s[0]) && is_sep_win(s[1])) {
    std::string_view rest = s.substr(2);
    if (rest.size() >= 2 && rest[0] == '?' && rest[1] == '\\') {  // verbatim: \\?\...
      std::string_view v = rest.substr(2);
      if (v.size() >= 4 && (v.substr(0, 4) == "UNC\\" || v.substr(0, 4) == "unc\\")) {
        // The names start after the 8 characters of "\\?\UNC\".
        return {two_names(s, 8, true), true, false};
      }
      if (is_drive(v)) return {6, true, false};
      return {next_sep(s, 4, true), true, false};
    }
    if (rest.size() >= 2 && rest[0] == '.' && is_sep_win(rest[1])) {  // device: \\.\name
      return {next_sep(s, 4, false), true, false};
    }
    std::size_t server_end = next_sep(s, 2, false);
    // An empty server name, as in "\\\x", is no prefix; such a path merely starts with a root.
    if (server_end > 2) return {two_names(s, 2, false), true, false};  // UNC: \\server\share
    return {};
  }
  if (is_drive(s)) return {2, false, true};
  return {};
}

}  // namespace

std::vector<PathComponent> path_components(PathStyle style, std::string_view path) {
  std::vector<PathComponent> out;
  std::size_t pos = 0;
  bool rooted = false;
  if (style == PathStyle::Windows) {
    Prefix p = windows_prefix(path);
    if (p.length > 0) {
      out.push_back({ComponentKind::Prefix, path.substr(0, p.length)});
      pos = p.length;
      rooted = p.implies_root;
    }
  }
  // `pos` stays on the separator, since the loop below skips whole runs of them: "C:\\a\.\b" gives
  // "C:", "\", "a", "b".
  if (pos < path.size() && is_separator(style, path[pos])) {
    out.push_back({ComponentKind::Root, path.substr(pos, 1)});
  } else if (rooted) {
    // A prefix such as "\\srv\share" is rooted even with nothing after it, so its root component
    // has empty text.
    out.push_back({ComponentKind::Root, std::string_view{}});
  }
  bool first = out.empty();
  while (pos < path.size()) {
    while (pos < path.size() && is_separator(style, path[pos])) ++pos;
    if (pos >= path.size()) break;
    std::size_t end = pos;
    while (end < path.size() && !is_separator(style, path[end])) ++end;
    std::string_view name = path.substr(pos, end - pos);
    if (name == ".") {
      if (first) out.push_back({ComponentKind::CurDir, name});
    } else if (name == "..") {
      out.push_back({ComponentKind::ParentDir, name});
    } else {
      out.push_back({ComponentKind::Normal, name});
    }
    first = false;
    pos = end;
  }
  return out;
}

bool has_root(PathStyle style, std::string_view path) {
  if (style == PathStyle::Windows) {
    Prefix p = windows_prefix(path);
    if (p.implies_root) return true;
    return p.length < path.size() && is_sep_win(path[p.length]);
  }
  return !path.empty() && path[0] == '/';
}

bool is_absolute(PathStyle style, std::string_view path) {
  // Windows needs both parts: "\x" lacks a drive and "C:x" lacks a root, so neither is absolute.
  if (style == PathStyle::Windows) return windows_prefix(path).length > 0 && has_root(style, path);
  return has_root(style, path);
}

std::string join_path(PathStyle style, std::string_view base, std::string_view tail) {
  std::string out(base);
  bool need_sep = !out.empty() && !is_separator(style, out.back());
  if (style == PathStyle::Windows) {
    Prefix bp = windows_prefix(base);
    if (bp.is_disk && bp.length == base.size()) need_sep = false;  // "C:" + "x" = "C:x"
    if (is_absolute(style, tail) || windows_prefix(tail).length > 0) {
      out.clear();
    } else if (has_root(style, tail)) {
      // Base "C:\a" with tail "\b" is cut to "C:", giving "C:\b"; without a prefix nothing of base
      // remains.
      out.resize(bp.length);
    } else if (need_sep) {
      out.push_back('\\');
    }
  } else if (is_absolute(style, tail)) {
    out.clear();
  } else if (need_sep) {
    out.push_back('/');
  }
  // An empty tail still gets the separator: "a" joined with "" ends in one.
  out.append(tail);
  return out;
}

std::string_view file_name(PathStyle style, std::string_view path) {
  auto parts = path_components(style, path);
  // "a/b/" gives "b", while "a/.." and "/" give an empty view.
  if (parts.empty() || parts.back().kind != ComponentKind::Normal) return {};
  return parts.back().text;
}

}  // namespace tovask::platform

namespace tovask::platform {

std::filesystem::path to_fs_path(std::string_view utf8) {
#ifdef _WIN32
  // A char8_t string is taken as UTF-8, whereas plain char text would be read in the system's code
  // page.
  std::u8string s(utf8.begin(), utf8.end());
  return std::filesystem::path(s);
#else
  return std::filesystem::path(std::string(utf8));
#endif
}

std::string from_fs_path(const std::filesystem::path& p) {
#ifdef _WIN32
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
#else
  return p.native();
#endif
}

}  // namespace tovask::platform
