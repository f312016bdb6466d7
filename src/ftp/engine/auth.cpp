#include "ftp/engine/auth.hpp"

namespace tovask::ftp::engine {

std::string AuthError::text() const {
  switch (kind) {
    case Kind::BadUsername:
      return "bad username";
    case Kind::BadPassword:
      return "bad password";
    case Kind::ImplementationError:
      break;
  }
  // Authenticators hand over a message only, so the cause is always absent.
  return "authentication error: " + message + ": None";
}

}  // namespace tovask::ftp::engine
