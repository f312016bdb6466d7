#include "platform/file_access.hpp"

namespace tovask::platform {

// Windows files have no group and world bits; their ACLs are left to the user.
OthersAccess others_access(const std::string&) {
  return {};
}

}  // namespace tovask::platform
