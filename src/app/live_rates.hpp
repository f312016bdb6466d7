#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "engine/live_view.hpp"

namespace tovask {

// Transfer rates over the last few seconds, from the byte counts of the
// views the window takes each frame. Window thread only.
class LiveRates {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{3};

  void sample(Clock::time_point now, const std::vector<ftp::engine::SessionView>& sessions);
  // Bytes per second of transfer `id` over about the last kWindow; from its
  // start while it is younger than that.
  double rate(const ftp::engine::TransferView& t, Clock::time_point now) const;

 private:
  struct Sample {
    Clock::time_point at;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bytes;  // transfer id, bytes
  };
  std::deque<Sample> samples_;
};

}  // namespace tovask
