/*
 * Covers logging in and looking up users from the configured rows. One map built from the rows
 * serves both the authenticator, which turns a typed name and password into the configured name or
 * an error kind, and the provider, which turns a name into session details. Both find names
 * regardless of case. The diagnostic texts of both must keep the password hidden.
 */
#include "server/config_users.hpp"

#include <gtest/gtest.h>

using namespace tovask;
using ftp::engine::AuthError;
using ftp::engine::Credentials;

namespace {

// The rows give an enabled account, a disabled one and a name ending in capital sigma, whose lower
// case depends on its position.
ConfigAuthenticator make_auth() {
  return ConfigAuthenticator(build_users_map({{"Depo", "Gizli1", "/r/depo", "depo", true},
                                              {"pasif", "pw", "/r", "", false},
                                              {"ΟΔΟΣ", "pw", "/r", "", true}}));
}

}  // namespace

// Names match in any case, passwords only exactly, and neither is trimmed. "ΟΔΟς" finds "ΟΔΟΣ"
// because both lower to "οδος". A disabled account gives the same error for a right and a wrong
// password, and a missing password counts as a bad one.
TEST(ConfigAuthenticator, Outcomes) {
  auto auth = make_auth();
  struct Case {
    const char* name;
    std::optional<std::string> password;
    std::variant<std::string, AuthError::Kind> want;
  } cases[] = {
      {"depo", "Gizli1", std::string("Depo")},
      {"DEPO", "Gizli1", std::string("Depo")},
      {"dEpO", "Gizli1", std::string("Depo")},
      {"ΟΔΟς", "pw", std::string("ΟΔΟΣ")},
      {"depo", "gizli1", AuthError::Kind::BadPassword},
      {"depo", " Gizli1", AuthError::Kind::BadPassword},
      {"depo", std::nullopt, AuthError::Kind::BadPassword},
      {"pasif", "pw", AuthError::Kind::ImplementationError},
      {"pasif", "wrong", AuthError::Kind::ImplementationError},
      {"nobody", "pw", AuthError::Kind::BadUsername},
      {" depo", "Gizli1", AuthError::Kind::BadUsername},
  };
  for (const auto& c : cases) {
    auto got = auth.authenticate(c.name, Credentials{c.password});
    // The alternative held by want selects the expected outcome; the ASSERTs come first because
    // std::get throws on the wrong one.
    if (auto* name = std::get_if<std::string>(&c.want)) {
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.name;
      EXPECT_EQ(std::get<std::string>(got), *name);
    } else {
      ASSERT_TRUE(std::holds_alternative<AuthError>(got)) << c.name;
      EXPECT_EQ(std::get<AuthError>(got).kind, std::get<AuthError::Kind>(c.want)) << c.name;
    }
  }
  auto disabled = std::get<AuthError>(auth.authenticate("pasif", Credentials{"pw"}));
  EXPECT_EQ(disabled.message, "Kullanıcı pasif");
  EXPECT_FALSE(auth.cert_auth_sufficient("depo"));
  EXPECT_EQ(auth.name(), "TovaskFTP::ConfigAuthenticator");
}

TEST(ConfigUserProvider, GivesSessionUserWithoutPassword) {
  auto users = build_users_map({{"Depo", "Gizli1", "/r/depo", "depo", true}});
  ConfigUserProvider provider(users);
  auto got = provider.provide_user_detail("DEPO");
  auto user = std::get<std::shared_ptr<const ftp::engine::UserDetail>>(got);
  EXPECT_EQ(user->text(), "Depo");
  EXPECT_EQ(user->home(), "/r/depo");
  EXPECT_TRUE(user->account_enabled());
  // An unknown name comes back inside the error, not as a null user.
  auto missing = provider.provide_user_detail("x");
  EXPECT_EQ(std::get<ftp::engine::UserNotFound>(missing).username, "x");
}

TEST(ConfigUsers, DiagnosticTextMasksPassword) {
  auto users = build_users_map({{"Depo", "Gizli1", "/r/depo", "depo", true}});
  // Joining the three texts lets one search cover them all. The map key is the lower-case name.
  std::string text = ConfigAuthenticator(users).describe() + ConfigUserProvider(users).describe() +
                     describe(users->at("depo"));
  EXPECT_EQ(text.find("Gizli1"), std::string::npos);
  // The mask itself must appear, so leaving the password field out would not pass.
  EXPECT_NE(text.find("\"***\""), std::string::npos);
  EXPECT_NE(text.find("ConfigAuthenticator"), std::string::npos);
}
