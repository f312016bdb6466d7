/*
 * Answers the FTP server's login and user-detail questions from a fixed list of two accounts,
 * through one object that plays both roles. Authentication yields the account's own name or an
 * error saying which half was wrong, and the detail lookup yields the home folder. Both use the
 * same search, over a list that stays unchanged after construction.
 */
#include "session/accounts.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tovask::fuzz {

namespace engine = ftp::engine;

namespace {

struct Account {
  std::string name;
  std::optional<std::string> password;  // none: any password will do
  std::string home;
};

class Accounts final : public engine::Authenticator, public engine::UserDetailProvider {
 public:
  explicit Accounts(std::vector<Account> accounts) : accounts_(std::move(accounts)) {}

  std::variant<std::string, engine::AuthError> authenticate(
      std::string_view username, const engine::Credentials& creds) override {
    const Account* a = find(username);
    if (a == nullptr) return engine::AuthError{engine::AuthError::Kind::BadUsername, {}};
    if (a->password && creds.password != a->password) {
      return engine::AuthError{engine::AuthError::Kind::BadPassword, {}};
    }
    return a->name;
  }
  std::string name() const override { return "fuzz accounts"; }

  std::variant<std::shared_ptr<const engine::UserDetail>, engine::UserNotFound> provide_user_detail(
      std::string_view login) override {
    const Account* a = find(login);
    if (a == nullptr) return engine::UserNotFound{std::string(login)};
    // The detail holds its own copy of the account, so it stays valid even after this object is
    // gone.
    return std::make_shared<const User>(*a);
  }

 private:
  class User final : public engine::UserDetail {
   public:
    explicit User(Account a) : a_(std::move(a)) {}
    std::string text() const override { return a_.name; }
    std::optional<std::string> home() const override { return a_.home; }
    bool account_enabled() const override { return true; }

   private:
    Account a_;
  };

  // Names match byte for byte, case included; null means no such account. The pointer aims into
  // accounts_ and holds only while that vector is unchanged.
  const Account* find(std::string_view name) const {
    for (const auto& a : accounts_) {
      if (a.name == name) return &a;
    }
    return nullptr;
  }

  std::vector<Account> accounts_;
};

}  // namespace

AccountsHandle fuzz_accounts(const Tree& tree) {
  auto accounts = std::make_shared<Accounts>(std::vector<Account>{
      {kUser, kPassword, tree.user_home()},
      // An easy second login, confined to a folder inside the first one's.
      {"anonymous", std::nullopt, tree.user_home() + "/docs"},
  });
  // Both pointers share ownership, so the object lives until the last of them is released.
  return {accounts, accounts};
}

}  // namespace tovask::fuzz
