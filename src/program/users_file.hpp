#pragma once
#include <string>
#include <vector>

#include "base/config.hpp"
#include "base/error.hpp"

namespace tovask {

// Users from a UTF-8 text: "name<TAB>password<TAB>folder[<TAB>aktif|pasif]" per
// line; blank lines and lines starting with '#' are skipped.
Result<std::vector<UserRow>> parse_users_file(const std::string& text);
// The users file as read, and a warning for the runner to print (empty when
// there is nothing to say).
struct UsersFile {
  std::vector<UserRow> users;
  std::string warning;
};

// The file holds passwords in clear text. It is refused when it is not a plain
// file, when it belongs to neither this user nor root, when others than its
// owner may change it, or when others may change its folder; a warning is
// given when others may read it. Group read is expected, not warned of, for a
// file of root's whose group is this process's (a service that may read its
// users but not rewrite them).
Result<UsersFile> load_users_file(const std::string& path);

}  // namespace tovask
