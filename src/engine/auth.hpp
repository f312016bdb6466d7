#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tovask::ftp::engine {

struct Credentials {
  std::optional<std::string> password;
};

struct AuthError {
  enum class Kind { BadUsername, BadPassword, ImplementationError };
  Kind kind;
  std::string message;  // ImplementationError only

  // "bad username", "bad password", "authentication error: {message}: {cause}"
  std::string text() const;
};

// Checks a name and a password. Called concurrently from worker threads.
class Authenticator {
 public:
  virtual ~Authenticator() = default;
  // The accepted login's user name, or why the login is refused.
  virtual std::variant<std::string, AuthError> authenticate(std::string_view username,
                                                            const Credentials& creds) = 0;
  virtual bool cert_auth_sufficient(std::string_view /*username*/) { return false; }
  virtual std::string name() const = 0;
};

// The user a session carries after login. Carries no password.
class UserDetail {
 public:
  virtual ~UserDetail() = default;
  virtual std::string text() const = 0;                 // the user's text form
  virtual std::optional<std::string> home() const = 0;  // absolute folder, root or below
  virtual bool account_enabled() const = 0;
};

struct UserNotFound {
  std::string username;
};

class UserDetailProvider {
 public:
  virtual ~UserDetailProvider() = default;
  virtual std::variant<std::shared_ptr<const UserDetail>, UserNotFound> provide_user_detail(
      std::string_view login_username) = 0;
};

}  // namespace tovask::ftp::engine
