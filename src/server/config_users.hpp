#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/config.hpp"
#include "engine/auth.hpp"

namespace tovask {

// One configured user as the FTP service holds it.
struct UserRecord {
  std::string username;
  std::string password;  // never logged; masked in describe()
  std::string home_dir;
  bool enabled = true;
};

// Keyed by name_key(username); immutable once built, shared without a lock.
using UsersMap = std::unordered_map<std::string, UserRecord>;

std::shared_ptr<const UsersMap> build_users_map(const std::vector<ValidatedUser>& users);

// Diagnostic texts, for debugging output only.
std::string describe(const UserRecord& record);
std::string describe(const UsersMap& users);

// The user a session carries after login, without the password.
class SessionUser final : public ftp::engine::UserDetail {
 public:
  SessionUser(std::string username, std::string home_dir, bool enabled)
      : username(std::move(username)), home_dir(std::move(home_dir)), enabled(enabled) {}

  std::string text() const override { return username; }
  std::optional<std::string> home() const override { return home_dir; }
  bool account_enabled() const override { return enabled; }

  std::string username;
  std::string home_dir;
  bool enabled;
};

class ConfigAuthenticator final : public ftp::engine::Authenticator {
 public:
  explicit ConfigAuthenticator(std::shared_ptr<const UsersMap> users) : users(std::move(users)) {}

  std::variant<std::string, ftp::engine::AuthError> authenticate(
      std::string_view username, const ftp::engine::Credentials& creds) override;
  bool cert_auth_sufficient(std::string_view) override { return false; }
  std::string name() const override { return "TovaskFTP::ConfigAuthenticator"; }
  std::string describe() const;

  std::shared_ptr<const UsersMap> users;
};

class ConfigUserProvider final : public ftp::engine::UserDetailProvider {
 public:
  explicit ConfigUserProvider(std::shared_ptr<const UsersMap> users) : users(std::move(users)) {}

  std::variant<std::shared_ptr<const ftp::engine::UserDetail>, ftp::engine::UserNotFound>
  provide_user_detail(std::string_view login_username) override;
  std::string describe() const;

  std::shared_ptr<const UsersMap> users;
};

}  // namespace tovask
