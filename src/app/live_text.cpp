/*
 * Formats session and transfer figures as Turkish display text. The small functions for size, time
 * and percent are the building blocks, and transfer_amount and sessions_table combine them into
 * longer lines. Nothing here keeps state or reads the clock: callers pass in the durations, counts
 * and current time.
 */
#include "app/live_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tovask {

namespace {

// One decimal with a comma, as Turkish Windows writes it.
std::string one_decimal(double value) {
  // Without the L option fmt writes a point in any locale, so the replacement finds it.
  std::string text = fmt::format("{:.1f}", value);
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB"};
  if (bytes < 1024) return fmt::format("{} B", bytes);
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // The second condition stops at the last unit, so 2048 GB stays "2048,0 GB". Example: 13107200
  // bytes are 12800 KB, then 12.5 MB, written "12,5 MB".
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  return one_decimal(value) + " " + kUnits[unit];
}

std::string rate_text(double bytes_per_second) {
  // Clamped first, because converting a negative double to an unsigned integer is undefined.
  const double rounded = std::max(0.0, std::floor(bytes_per_second));
  return size_text(static_cast<std::uint64_t>(rounded)) + "/s";
}

std::string elapsed_text(std::chrono::steady_clock::duration d) {
  const auto total =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(d).count());
  // 3723 seconds give h = 1, m = 62 % 60 = 2 and s = 3, so "1:02:03". A negative duration counts
  // as 0.
  const auto h = total / 3600, m = total / 60 % 60, s = total % 60;
  if (h > 0) return fmt::format("{}:{:02}:{:02}", h, m, s);
  return fmt::format("{:02}:{:02}", m, s);
}

float done_fraction(std::uint64_t bytes, std::uint64_t total) {
  if (total == 0) return 1.0f;
  // Capped because the byte count may pass the stated total.
  return static_cast<float>(std::min(1.0, static_cast<double>(bytes) / static_cast<double>(total)));
}

std::string percent_text(std::uint64_t bytes, std::uint64_t total) {
  const double share = total == 0 ? 1.0 : static_cast<double>(bytes) / static_cast<double>(total);
  // Rounded down so that 100 appears only when the total is reached: 999 of 1000 is 99.9 and shows
  // "%99".
  return fmt::format("%{}", static_cast<int>(std::floor(std::min(1.0, share) * 100.0)));
}

std::string session_user_text(const ftp::engine::SessionView& s) {
  return s.user ? *s.user : "Giriş bekleniyor";
}

std::string session_state_text(const ftp::engine::SessionView& s) {
  if (s.activity == ftp::engine::SessionActivity::Command) return "Komut: " + s.verb;
  return "Boşta";
}

std::string transfer_title(const ftp::engine::TransferView& t) {
  switch (t.kind) {
    case ftp::engine::TransferKind::Download:
      return "İndiriliyor: " + t.name;
    case ftp::engine::TransferKind::Upload:
      return "Yükleniyor: " + t.name;
    case ftp::engine::TransferKind::Listing:
      break;
  }
  // Listings show the whole path, where the other kinds show a name.
  return "Listeleniyor: " + t.path;
}

std::string transfer_amount(const ftp::engine::TransferView& t) {
  if (!t.total) return size_text(t.bytes);
  return fmt::format("{} / {} {}", size_text(t.bytes), size_text(*t.total),
                     percent_text(t.bytes, *t.total));
}

std::vector<std::string> sessions_table(const std::vector<ftp::engine::SessionView>& sessions,
                                        std::chrono::steady_clock::time_point now) {
  std::vector<std::string> lines;
  if (sessions.empty()) lines.emplace_back(kNoSessionsText);
  for (const auto& s : sessions) {
    // All rows are measured against the same now, so their elapsed times agree.
    lines.push_back(fmt::format("{} | {} | {} | {}", session_user_text(s), s.address,
                                elapsed_text(now - s.connected), session_state_text(s)));
    for (const auto& t : s.transfers) {
      // The exact count, not the rounded size_text that transfer_amount uses.
      lines.push_back(fmt::format("  {} | {} bayt", transfer_title(t), t.bytes));
    }
  }
  return lines;
}

}  // namespace tovask
