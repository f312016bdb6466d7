#include "app/live_rates.hpp"

#include <algorithm>

namespace tovask {

namespace {

// A sample a quarter second apart is enough for a rate over seconds.
constexpr std::chrono::milliseconds kSampleEvery{250};

}  // namespace

void LiveRates::sample(Clock::time_point now,
                       const std::vector<ftp::engine::SessionView>& sessions) {
  if (!samples_.empty() && now - samples_.back().at < kSampleEvery) return;
  Sample s{now, {}};
  for (const auto& session : sessions) {
    for (const auto& t : session.transfers) s.bytes.emplace_back(t.id, t.bytes);
  }
  samples_.push_back(std::move(s));
  // Keep one sample at least a window old as the base of the rates.
  while (samples_.size() > 2 && now - samples_[1].at >= kWindow) samples_.pop_front();
}

double LiveRates::rate(const ftp::engine::TransferView& t, Clock::time_point now) const {
  for (const Sample& s : samples_) {
    auto it = std::find_if(s.bytes.begin(), s.bytes.end(),
                           [&](const auto& p) { return p.first == t.id; });
    if (it == s.bytes.end() || it->second > t.bytes) continue;
    const double seconds = std::chrono::duration<double>(now - s.at).count();
    if (seconds <= 0.2) break;
    return static_cast<double>(t.bytes - it->second) / seconds;
  }
  // Too young for a sample: its average since it began.
  const double seconds = std::chrono::duration<double>(now - t.began).count();
  return seconds > 0 ? static_cast<double>(t.bytes) / seconds : 0.0;
}

}  // namespace tovask
