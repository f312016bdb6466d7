/*
 * Move assignment closes the file held so far before taking over the other's.
 */
#include "platform/file.hpp"

namespace tovask::platform {

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    appends_ = o.appends_;
    handle_ = o.release();
  }
  return *this;
}

}  // namespace tovask::platform
