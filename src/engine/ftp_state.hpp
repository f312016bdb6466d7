#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/auth.hpp"
#include "engine/storage.hpp"

namespace tovask::ftp::engine {

enum class LoginState { New, AwaitingPassword, LoggedIn };

// What the FTP conversation of one session has established: the login, where
// the client stands, what it asked to rename or restart. STAT reports it.
struct FtpState {
  LoginState login = LoginState::New;
  std::optional<std::string> username;
  std::shared_ptr<const UserDetail> user;
  std::shared_ptr<Storage> storage;  // bound to the user's folder once logged in
  std::string cwd = "/";
  std::optional<std::string> rename_from;
  std::uint64_t restart_offset = 0;
  bool control_tls = false;
  bool data_tls = false;
  // The name events carry: the user once logged in.
  std::string reported_user = "unknown";

  bool logged_in() const { return login == LoginState::LoggedIn; }
};

}  // namespace tovask::ftp::engine
