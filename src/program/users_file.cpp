/*
 * Loads the users file in stages, and a failure at one of them ends the load with an error text.
 * The file is opened together with its access facts, those facts are judged, and only then is the
 * content read and parsed, so the passwords of a refused file are not read at all. A warning from
 * the judging stage travels on with the parsed users.
 */
#include "program/users_file.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "platform/file_access.hpp"
#include "platform/os_error.hpp"
#include "platform/unicode.hpp"

namespace tovask {

namespace {

// Keeps empty fields: "a", two tabs and "b" give three fields, and a tab at the end gives an empty
// last one. The result has at least one field.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

}  // namespace

Result<std::vector<UserRow>> parse_users_file(const std::string& text) {
  if (!platform::is_valid_utf8(text)) return Error("users file is not valid UTF-8");
  std::vector<UserRow> users;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline cuts at the line feed only, so a CRLF file leaves a carriage return that would
    // become part of the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Skipped lines are counted already, so an error names the line as an editor numbers it. A '#'
    // marks a comment in the first column only.
    if (platform::trim_white_space(line).empty() || line.starts_with('#')) continue;
    auto fields = split_tabs(line);
    // Three fields mean an enabled user. A tab after the folder makes an empty fourth field, which
    // is an error.
    bool state_ok = fields.size() == 3 ||
                    (fields.size() == 4 && (fields[3] == "aktif" || fields[3] == "pasif"));
    if (!state_ok) {
      return Error(fmt::format(
          "users file, line {}: expected name<TAB>password<TAB>folder[<TAB>aktif|pasif]", number));
    }
    users.push_back({fields[0], fields[1], fields[2], fields.size() == 3 || fields[3] == "aktif"});
  }
  return users;
}

namespace {

Result<std::string> judge_access(const platform::FileAccess& a, const std::string& path) {
  using platform::Owner;
  if (!a.regular) return Error(fmt::format("users file {} is not a regular file", path));
  if (a.owner == Owner::Other) {
    return Error(fmt::format(
        "users file {} belongs to neither this user nor root; refusing it (chown it)", path));
  }
  if (a.group_write || a.world_write) {
    return Error(fmt::format(
        "users file {} may be changed by others than its owner; refusing it (chmod go-w)", path));
  }
  if (a.folder_owner == Owner::Other || a.folder_writable_by_others) {
    return Error(fmt::format(
        "users file {} is in a folder that others may change; refusing it (move it, or chmod "
        "go-w the folder)",
        path));
  }
  // Root's file with mode 0640 and this process's group gives no warning; the same mode on this
  // user's own file does.
  const bool service_group = a.owner == Owner::Root && a.group_is_own;
  if (a.world_read || (a.group_read && !service_group)) {
    return fmt::format(
        "users file {} holds passwords and may be read by others than its owner (chmod go-r)",
        path);
  }
  return std::string();
}

}  // namespace

Result<UsersFile> load_users_file(const std::string& path) {
  platform::File file;
  platform::FileAccess access;
  if (int code = platform::open_with_access(path, file, access); code != 0) {
    return Error(fmt::format("cannot open users file {}: {}", path, platform::os_error_text(code)));
  }
  auto warning = judge_access(access, path);
  if (!warning) return warning.error();
  std::string text;
  std::byte buf[16 * 1024];
  while (true) {
    // A read may fill only part of the buffer, so the loop runs until 0, the end of the file.
    const std::int64_t n = file.read(buf);
    if (n == 0) break;
    if (n < 0) {
      return Error(fmt::format("cannot read users file {}: {}", path,
                               platform::os_error_text(file.error())));
    }
    text.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  auto users = parse_users_file(text);
  if (!users) return users.error();
  return UsersFile{std::move(*users), std::move(*warning)};
}

}  // namespace tovask
