#include "program/users_file.hpp"

#include <fmt/format.h>
#include <fstream>
#include <sstream>

#include "platform/file_access.hpp"
#include "platform/paths.hpp"
#include "platform/unicode.hpp"

namespace tovask {

namespace {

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
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (platform::trim_white_space(line).empty() || line.starts_with('#')) continue;
    auto fields = split_tabs(line);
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

Result<std::vector<UserRow>> read_users_file(const std::string& path) {
  std::ifstream in(platform::to_fs_path(path), std::ios::binary);
  if (!in) return Error(fmt::format("cannot open users file: {}", path));
  std::ostringstream text;
  text << in.rdbuf();
  return parse_users_file(text.str());
}

Result<std::string> check_users_file_access(const std::string& path) {
  const platform::OthersAccess others = platform::others_access(path);
  if (others.may_write) {
    return Error(fmt::format(
        "users file {} may be changed by others than its owner; refusing it (chmod go-w)", path));
  }
  if (others.may_read) {
    return fmt::format(
        "users file {} holds passwords and may be read by others than its owner (chmod go-r)",
        path);
  }
  return std::string();
}

}  // namespace tovask
