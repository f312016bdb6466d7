#include "platform/file.hpp"

namespace tovask::platform {

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    handle_ = o.release();
  }
  return *this;
}

}  // namespace tovask::platform
