/*
 * Answers the FTP engine's questions about users from a map built once from the validated
 * settings. The authenticator decides whether a login holds, and the provider turns a login name
 * into the user that the session carries. Both look names up through name_key, as the builder does
 * when it stores them, so all three must keep using the same key.
 */
#include "server/config_users.hpp"

#include <fmt/format.h>

#include "base/name_key.hpp"

namespace tovask {

using ftp::engine::AuthError;

std::shared_ptr<const UsersMap> build_users_map(const std::vector<ValidatedUser>& users) {
  auto map = std::make_shared<UsersMap>();
  for (const ValidatedUser& u : users) {
    // A later entry with the same key replaces an earlier one.
    map->insert_or_assign(name_key(u.username),
                          UserRecord{u.username, u.password, u.home_dir, u.enabled});
  }
  return map;
}

// The mask is a fixed text, so not even the length of the password shows.
std::string describe(const UserRecord& r) {
  return fmt::format(
      R"(UserRecord {{ username: "{}", password: "***", home_dir: "{}", enabled: {} }})",
      r.username, r.home_dir, r.enabled);
}

std::string describe(const UsersMap& users) {
  std::string out = "{";
  bool first = true;
  // The map is unordered, so the entries come in no particular order.
  for (const auto& [key, record] : users) {
    out += fmt::format(R"({}"{}": {})", first ? "" : ", ", key, describe(record));
    first = false;
  }
  return out + "}";
}

std::variant<std::string, AuthError> ConfigAuthenticator::authenticate(
    std::string_view username, const ftp::engine::Credentials& creds) {
  auto it = users->find(name_key(username));
  if (it == users->end()) return AuthError{AuthError::Kind::BadUsername, {}};
  const UserRecord& record = it->second;
  // Checked before the password, so a disabled user gets the same answer either way.
  if (!record.enabled) return AuthError{AuthError::Kind::ImplementationError, "Kullanıcı pasif"};
  // A login without a password fails like a wrong one, even where the stored password is empty.
  // That test has to come first, as it guards the dereference.
  if (!creds.password || *creds.password != record.password) {
    return AuthError{AuthError::Kind::BadPassword, {}};
  }
  // The spelling from the settings is returned, not the one the client typed.
  return record.username;
}

std::string ConfigAuthenticator::describe() const {
  return "ConfigAuthenticator { users: " + tovask::describe(*users) + " }";
}

std::variant<std::shared_ptr<const ftp::engine::UserDetail>, ftp::engine::UserNotFound>
ConfigUserProvider::provide_user_detail(std::string_view login_username) {
  auto it = users->find(name_key(login_username));
  if (it == users->end()) return ftp::engine::UserNotFound{std::string(login_username)};
  const UserRecord& r = it->second;
  return std::make_shared<const SessionUser>(r.username, r.home_dir, r.enabled);
}

std::string ConfigUserProvider::describe() const {
  return "ConfigUserProvider { users: " + tovask::describe(*users) + " }";
}

}  // namespace tovask
