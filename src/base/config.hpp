#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tovask {

// One user as edited in the window; texts stay exactly as typed.
struct UserRow {
  std::string username;
  std::string password;
  std::string folder;
  bool enabled = true;
};

// The settings exactly as the user edits them.
struct ServerConfig {
  std::string bind_ip;
  std::string port;
  std::string root_dir;
  std::vector<UserRow> users;
};

struct ValidatedUser {
  std::string username;
  std::string password;
  std::string home_dir;  // absolute
  std::string folder;    // relative, plain name components; may be empty
  bool enabled = true;
};

struct ValidatedConfig {
  std::string bind_ip;
  std::uint16_t port = 0;
  std::string root_dir;  // absolute
  std::vector<ValidatedUser> users;
};

}  // namespace tovask
