#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace tovask::ftp::engine {

// How much of a file one completion-based in-kernel send (TransmitFile) asks
// for. Such a send tells nothing until all of it went out, so a piece is
// sized to what the connection moves in a fraction of a second: the live
// view moves also for a slow client, and a fast link still gets pieces up to
// the Linux copy's largest send.
class PieceSize {
 public:
  static constexpr std::uint32_t kSmallest = 64 << 10;
  static constexpr std::uint32_t kLargest = 16 << 20;
  // A piece that went out this fast asks for a larger one, one this slow
  // for a smaller one.
  static constexpr std::chrono::milliseconds kQuick{250};
  static constexpr std::chrono::milliseconds kSlow{1000};

  std::uint32_t bytes() const { return bytes_; }

  // After a whole piece of bytes() went out in `took`.
  void went_out_in(std::chrono::steady_clock::duration took) {
    if (took < kQuick) bytes_ = std::min(bytes_ * 2, kLargest);
    if (took > kSlow) bytes_ = std::max(bytes_ / 2, kSmallest);
  }

 private:
  std::uint32_t bytes_ = kSmallest;
};

}  // namespace tovask::ftp::engine
