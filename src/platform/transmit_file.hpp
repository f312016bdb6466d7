#pragma once
// The completion-based in-kernel send: Windows' TransmitFile, one overlapped
// operation per piece, completed through the runtime's completion port.
// Linux copies with send_file instead (send_file.hpp).
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <utility>

#include "platform/file.hpp"

namespace tovask::platform {

struct TransmitResult {
  std::error_code error;  // a system error code; a stop cancels the send with one too
  std::size_t sent = 0;   // bytes that went out, also when it failed
};

// Whether transmit_file can send here.
bool transmit_file_available();

// Client editions of Windows run two TransmitFile calls at a time, system
// wide, and queue the others until one of them completes: with more, one
// download would wait for another's piece. A copy holds one of the process's
// places while it uses transmit_file, and sends some other way when none is
// free. Server editions have no such limit.
class TransmitPlace {
 public:
  TransmitPlace() = default;
  TransmitPlace(TransmitPlace&& o) noexcept : held_(std::exchange(o.held_, false)) {}
  TransmitPlace& operator=(TransmitPlace&&) = delete;
  ~TransmitPlace();

  explicit operator bool() const { return held_; }

 private:
  friend TransmitPlace take_transmit_place();
  explicit TransmitPlace(bool held) : held_(held) {}
  bool held_ = false;
};

// A free place, or an empty one when there is none (and always where
// transmit_file is not available).
TransmitPlace take_transmit_place();

// Sends `count` bytes (at least one) of `file` from `offset` on `socket`, and
// completes when all of them went out, or fewer at the end of the file. A
// cancellation through the awaiting coroutine's slot cancels the send; what
// went out by then cannot be taken back, so the connection is then only fit
// for a reset. `socket` and `file` are borrowed: the pending operation holds
// the awaiting coroutine, and with it the frames they live in.
asio::awaitable<TransmitResult> transmit_file(asio::ip::tcp::socket& socket, const File& file,
                                              std::uint64_t offset, std::uint32_t count);

}  // namespace tovask::platform
