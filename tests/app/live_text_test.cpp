// The texts of the sessions card and the runner's table, and the rates.
#include <gtest/gtest.h>

#include "app/live_rates.hpp"
#include "app/live_text.hpp"

namespace tovask {
namespace {

using namespace std::chrono_literals;
using ftp::engine::SessionActivity;
using ftp::engine::SessionView;
using ftp::engine::TransferKind;
using ftp::engine::TransferView;

TEST(LiveText, SizesRatesTimesAndShares) {
  const std::pair<std::uint64_t, const char*> sizes[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1,0 KB"},
      {1536, "1,5 KB"},
      {13107200, "12,5 MB"},
      {(std::uint64_t{5} << 30) + 3, "5,0 GB"},
      {std::uint64_t{3000} << 30, "3000,0 GB"},  // no unit past GB
  };
  for (const auto& [bytes, want] : sizes) EXPECT_EQ(size_text(bytes), want) << bytes;
  EXPECT_EQ(rate_text(13107200.9), "12,5 MB/s");
  EXPECT_EQ(rate_text(-1), "0 B/s");

  EXPECT_EQ(elapsed_text(0s), "00:00");
  EXPECT_EQ(elapsed_text(65s), "01:05");
  EXPECT_EQ(elapsed_text(3599s), "59:59");
  EXPECT_EQ(elapsed_text(3600s + 62s), "1:01:02");
  EXPECT_EQ(elapsed_text(-5s), "00:00");

  EXPECT_EQ(percent_text(45, 100), "%45");
  EXPECT_EQ(percent_text(999, 1000), "%99");  // never rounded up to done
  EXPECT_EQ(percent_text(std::uint64_t{5} << 30, std::uint64_t{10} << 30), "%50");
  EXPECT_EQ(percent_text(0, 0), "%100");
  EXPECT_FLOAT_EQ(done_fraction(1, 4), 0.25f);
  EXPECT_FLOAT_EQ(done_fraction(9, 4), 1.0f);
}

TEST(LiveText, TheRunnersTable) {
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(sessions_table({}, now), std::vector<std::string>{"Bağlı oturum yok."});
  SessionView waiting{
      1, "127.0.0.1:5000", std::nullopt, now - 5s, SessionActivity::AwaitingLogin, "", {}};
  SessionView busy{2, "127.0.0.1:5001", "ali", now - 3725s, SessionActivity::Command, "MKD", {}};
  busy.transfers.push_back(
      TransferView{7, TransferKind::Download, "/d/rapor.pdf", "rapor.pdf", 1234, 5000, now});
  busy.transfers.push_back(TransferView{8, TransferKind::Listing, "/d", "d", 10, 10, now});
  EXPECT_EQ(sessions_table({waiting, busy}, now),
            (std::vector<std::string>{"Giriş bekleniyor | 127.0.0.1:5000 | 00:05 | Boşta",
                                      "ali | 127.0.0.1:5001 | 1:02:05 | Komut: MKD",
                                      "  İndiriliyor: rapor.pdf | 1234 bayt",
                                      "  Listeleniyor: /d | 10 bayt"}));
}

TEST(LiveRates, OverTheLastSecondsNotSinceTheStart) {
  const auto t0 = std::chrono::steady_clock::now();
  LiveRates rates;
  TransferView t{1, TransferKind::Upload, "/u", "u", 0, std::nullopt, t0};
  auto at = [&](std::chrono::milliseconds since, std::uint64_t bytes) {
    t.bytes = bytes;
    SessionView s{1, "a", "u", t0, SessionActivity::Idle, "", {t}};
    rates.sample(t0 + since, {s});
  };
  // 10 MB in the first second, then nothing more: the rate falls to zero.
  at(0ms, 0);
  at(1000ms, 10 << 20);
  for (int ms = 1250; ms <= 6000; ms += 250) at(std::chrono::milliseconds(ms), 10 << 20);
  EXPECT_DOUBLE_EQ(rates.rate(t, t0 + 6000ms), 0.0);
  // Then 1 MiB a second.
  for (int s = 7; s <= 12; ++s) at(std::chrono::seconds(s), (10 << 20) + (s - 6) * (1 << 20));
  EXPECT_NEAR(rates.rate(t, t0 + 12s), 1 << 20, 1.0);
}

}  // namespace
}  // namespace tovask
