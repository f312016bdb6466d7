#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/live_view.hpp"

// The texts of the connected sessions, as the window's card and the runner's
// table write them.
namespace tovask {

// 1024-based, with a decimal comma: "512 B", "1,5 KB", "12,5 MB", "4,0 GB".
std::string size_text(std::uint64_t bytes);
// "12,5 MB/s".
std::string rate_text(double bytes_per_second);
// "04:05", or "1:02:03" past an hour.
std::string elapsed_text(std::chrono::steady_clock::duration d);
// "%45": the whole percent reached, at most "%100".
std::string percent_text(std::uint64_t bytes, std::uint64_t total);
// The share of the total done, in [0, 1]; a total of 0 is done.
float done_fraction(std::uint64_t bytes, std::uint64_t total);

// The user, or "Giriş bekleniyor" before the login.
std::string session_user_text(const ftp::engine::SessionView& s);
// "Boşta", or "Komut: {VERB}" while a command runs.
std::string session_state_text(const ftp::engine::SessionView& s);
// "İndiriliyor: {name}", "Yükleniyor: {name}" or "Listeleniyor: {path}".
std::string transfer_title(const ftp::engine::TransferView& t);
// "3,0 MB", or "3,0 MB / 6,0 MB %50" when the total is known.
std::string transfer_amount(const ftp::engine::TransferView& t);

constexpr const char* kNoSessionsText = "Bağlı oturum yok.";

// The runner's table: one line per session, one indented line per transfer.
std::vector<std::string> sessions_table(const std::vector<ftp::engine::SessionView>& sessions,
                                        std::chrono::steady_clock::time_point now);

}  // namespace tovask
