#include <winsock2.h>
#include <windows.h>
#include <mswsock.h>
#include <versionhelpers.h>

#include <asio/associator.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_state.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/windows/overlapped_ptr.hpp>
#include <atomic>
#include <limits>
#include <type_traits>
#include <utility>

#include "platform/transmit_file.hpp"

namespace tovask::platform {

namespace {

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

std::error_code system_error(DWORD code) {
  return {static_cast<int>(code), asio::error::get_system_category()};
}

// A stop cancels the pending send as Asio cancels its own sends: CancelIoEx on
// the socket for this OVERLAPPED. It leaves the slot as the send completes
// (ClearingSlot).
class CancelTransmit {
 public:
  CancelTransmit(SOCKET socket, OVERLAPPED* overlapped)
      : socket_(socket), overlapped_(overlapped) {}

  void operator()(asio::cancellation_type type) const {
    constexpr asio::cancellation_type stops = asio::cancellation_type::terminal |
                                              asio::cancellation_type::partial |
                                              asio::cancellation_type::total;
    if ((type & stops) != asio::cancellation_type::none) {
      CancelIoEx(reinterpret_cast<HANDLE>(socket_), overlapped_);
    }
  }

 private:
  SOCKET socket_;
  OVERLAPPED* overlapped_;
};

// The completion handler, which first takes CancelTransmit out of the slot:
// the OVERLAPPED it names is freed with the operation, and its memory may
// be reused for the next one. It runs where the handler runs (every
// associated property is the handler's), as the slot's other users do.
template <class Handler>
class ClearingSlot {
 public:
  ClearingSlot(Handler handler, asio::cancellation_slot slot)
      : handler_(std::move(handler)), slot_(slot) {}

  void operator()(std::error_code ec, std::size_t sent) {
    if (slot_.is_connected()) slot_.clear();
    std::move(handler_)(ec, sent);
  }

  Handler handler_;  // for asio::associator below

 private:
  asio::cancellation_slot slot_;
};

// Starts one TransmitFile whose OVERLAPPED carries the completion handler:
// from then on the completion port owns both, and completes the handler
// also when the call failed at once (Asio's overlapped_ptr pattern).
struct StartTransmit {
  template <class Handler>
  void operator()(Handler&& handler, asio::ip::tcp::socket* socket, HANDLE file,
                  std::uint64_t offset, DWORD count, asio::cancellation_slot slot) const {
    asio::windows::overlapped_ptr op(
        socket->get_executor(),
        ClearingSlot<std::decay_t<Handler>>(std::forward<Handler>(handler), slot));
    OVERLAPPED* overlapped = op.get();
    overlapped->Offset = static_cast<DWORD>(offset);
    overlapped->OffsetHigh = static_cast<DWORD>(offset >> 32);
    const SOCKET s = socket->native_handle();
    if (slot.is_connected()) slot.template emplace<CancelTransmit>(s, overlapped);
    const bool done = TransmitFile(s, file, count, 0, overlapped, nullptr, 0);
    const int error = done ? 0 : WSAGetLastError();
    if (done || error == WSA_IO_PENDING) {
      // Also a send done at once completes through the port.
      op.release();
    } else {
      op.complete(system_error(static_cast<DWORD>(error)), 0);
    }
  }
};

// The places of TransmitPlace taken in this process.
std::atomic<int> places_taken{0};

int places() {
  static const int n = IsWindowsServer() ? std::numeric_limits<int>::max() : 2;
  return n;
}

}  // namespace

}  // namespace tovask::platform

template <template <typename, typename> class Associator, typename Handler,
          typename DefaultCandidate>
struct asio::associator<Associator, tovask::platform::ClearingSlot<Handler>, DefaultCandidate>
    : Associator<Handler, DefaultCandidate> {
  static typename Associator<Handler, DefaultCandidate>::type get(
      const tovask::platform::ClearingSlot<Handler>& h,
      const DefaultCandidate& c = DefaultCandidate()) noexcept {
    return Associator<Handler, DefaultCandidate>::get(h.handler_, c);
  }
};

namespace tovask::platform {

bool transmit_file_available() {
  return true;
}

TransmitPlace::~TransmitPlace() {
  if (held_) places_taken.fetch_sub(1);
}

TransmitPlace take_transmit_place() {
  int taken = places_taken.load();
  do {
    if (taken >= places()) return {};
  } while (!places_taken.compare_exchange_weak(taken, taken + 1));
  return TransmitPlace(true);
}

asio::awaitable<TransmitResult> transmit_file(asio::ip::tcp::socket& socket, const File& file,
                                              std::uint64_t offset, std::uint32_t count) {
  // Zero would send the whole rest of the file.
  if (count == 0) co_return TransmitResult{};
  // TransmitFile starts at the OVERLAPPED's offset. The storage opens files
  // for synchronous I/O, whose handles also keep a current position; it is
  // moved to the same offset so that a system reading from the position
  // instead still sends these bytes. Nothing else uses the handle meanwhile.
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file.native(), at, nullptr, FILE_BEGIN)) {
    co_return TransmitResult{system_error(GetLastError()), 0};
  }
  const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  auto [ec, sent] =
      co_await asio::async_initiate<decltype(use_tuple), void(std::error_code, std::size_t)>(
          StartTransmit{}, use_tuple, &socket, static_cast<HANDLE>(file.native()), offset,
          static_cast<DWORD>(count), state.slot());
  co_return TransmitResult{ec, sent};
}

}  // namespace tovask::platform
