#pragma once
#include <string>
#include <vector>

#include "base/config.hpp"
#include "base/error.hpp"

namespace tovask {

// Users from a UTF-8 text: "name<TAB>password<TAB>folder[<TAB>aktif|pasif]" per
// line; blank lines and lines starting with '#' are skipped.
Result<std::vector<UserRow>> parse_users_file(const std::string& text);
Result<std::vector<UserRow>> read_users_file(const std::string& path);

// The file holds passwords in clear text: an error when others than its owner
// may change it, a warning text when they may read it, empty when neither.
Result<std::string> check_users_file_access(const std::string& path);

}  // namespace tovask
