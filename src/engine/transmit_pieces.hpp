#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace tovask::ftp::engine {

// How much of a file one completion-based in-kernel send (TransmitFile) asks
// for. Such a send tells nothing until all of it went out, so a piece is
// sized to what the connection carried in about 100 ms: the live view's count
// and a stop are never far behind for a slow client, and a fast link still
// gets pieces up to the Linux copy's largest send.
class PieceSize {
 public:
  static constexpr std::uint64_t kSmallest = 64 << 10;
  static constexpr std::uint64_t kLargest = 16 << 20;
  static constexpr std::chrono::milliseconds kAbout{100};

  std::uint64_t bytes() const { return bytes_; }

  // After `sent` bytes went out in `took`: the next piece is what that rate
  // carries in kAbout, but at most twice this one, since a piece that went
  // out at once may only have filled the socket's buffers, which tells
  // nothing of the link.
  void went_out(std::uint64_t sent, std::chrono::steady_clock::duration took) {
    if (sent == 0) return;
    const std::uint64_t grown = std::min(bytes_ * 2, kLargest);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
    if (nanos <= 0) {
      bytes_ = grown;
      return;
    }
    const double per_ns = static_cast<double>(sent) / static_cast<double>(nanos);
    const double carried = per_ns * static_cast<double>(std::chrono::nanoseconds(kAbout).count());
    bytes_ = std::clamp(static_cast<std::uint64_t>(std::min(carried, 1e18)), kSmallest, grown);
  }

 private:
  std::uint64_t bytes_ = kSmallest;
};

}  // namespace tovask::ftp::engine
