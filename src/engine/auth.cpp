#include "engine/auth.hpp"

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
  // The text names the error's cause after the message; authenticators give
  // no cause, and an absent cause is written "None".
  return "authentication error: " + message + ": None";
}

}  // namespace tovask::ftp::engine
