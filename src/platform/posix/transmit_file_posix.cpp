#include <cerrno>

#include "platform/transmit_file.hpp"

namespace tovask::platform {

// POSIX systems have no TransmitFile; Linux sends inside the kernel with
// send_file.
bool transmit_file_available() {
  return false;
}

TransmitPlace::~TransmitPlace() = default;

TransmitPlace take_transmit_place() {
  return {};
}

asio::awaitable<TransmitResult> transmit_file(asio::ip::tcp::socket&, const File&, std::uint64_t,
                                              std::uint32_t) {
  co_return TransmitResult{std::error_code(ENOSYS, std::system_category()), 0};
}

}  // namespace tovask::platform
