#include "session/leak_watch.hpp"

#include <algorithm>
#include <cstring>

namespace tovask::fuzz {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A byte loop on purpose: memcmp and memmem are seen by the fuzzer's hooks
// whatever the compiler flags.
bool matches_at(const char* at, std::string_view needle, bool fold_case) {
  for (std::size_t i = 0; i < needle.size(); ++i) {
    const char c = fold_case ? lower(at[i]) : at[i];
    if (c != needle[i]) return false;
  }
  return true;
}

}  // namespace

bool contains(std::string_view text, std::string_view needle, bool fold_case) {
  if (needle.empty()) return true;
  if (text.size() < needle.size()) return false;
  const char* p = text.data();
  const char* last = text.data() + (text.size() - needle.size());
  if (fold_case) {
    for (; p <= last; ++p) {
      if (matches_at(p, needle, true)) return true;
    }
    return false;
  }
  // memchr carries no hook, and skips quickly through several MiB of download.
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, needle[0], static_cast<std::size_t>(last - p) + 1));
    if (p == nullptr) return false;
    if (matches_at(p, needle, false)) return true;
    ++p;
  }
  return false;
}

std::vector<std::string> unsent(const std::vector<std::string>& all, std::string_view sent) {
  std::vector<std::string> out;
  for (const auto& secret : all) {
    if (!contains(sent, secret, true)) out.push_back(secret);
  }
  return out;
}

LeakWatch::LeakWatch(const std::vector<std::string>& secrets) : secrets_(&secrets) {
  for (const auto& s : secrets) longest_ = std::max(longest_, s.size());
}

std::optional<std::string> LeakWatch::feed(std::string_view bytes) {
  if (longest_ == 0) return std::nullopt;
  // A secret that begins in the tail ends within its length of the seam.
  std::string seam = tail_;
  seam.append(bytes.substr(0, longest_ - 1));
  for (const auto& s : *secrets_) {
    if (contains(seam, s) || contains(bytes, s)) return s;
  }
  tail_.append(bytes.substr(bytes.size() - std::min(bytes.size(), longest_ - 1)));
  if (tail_.size() >= longest_) tail_.erase(0, tail_.size() - (longest_ - 1));
  return std::nullopt;
}

}  // namespace tovask::fuzz
