#pragma once
// The server's users: the fuzzing user, and an anonymous one confined to a
// folder inside the first one's.
#include <memory>

#include "engine/auth.hpp"
#include "session/tree.hpp"

namespace tovask::fuzz {

// The fuzzing user's name and password; the seed corpus logs in with them.
inline constexpr const char* kUser = "fuzz";
inline constexpr const char* kPassword = "fuzzpass";

// One object for both roles the server builder asks for.
struct AccountsHandle {
  std::shared_ptr<ftp::engine::Authenticator> authenticator;
  std::shared_ptr<ftp::engine::UserDetailProvider> details;
};

AccountsHandle fuzz_accounts(const Tree& tree);

}  // namespace tovask::fuzz
