#pragma once
// A file of several MiB in the user's folder, so that downloads take the
// large-file path (a lane of their own) and fill the socket. Written once
// and kept while no session changed it: several MiB each time would cost
// more than the rest of an input.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string_view>

namespace tovask::fuzz {

// Its name in the user's folder, which the dictionary and the seeds use.
inline constexpr std::string_view kLargeName = "big.bin";
// Above the size from which a download takes a lane (transfer.cpp).
inline constexpr std::uint64_t kLargeSize = 6 << 20;

class LargeFile {
 public:
  // Whether `path` still is the file written last, untouched.
  bool intact(const std::filesystem::path& path) const;
  // Writes it anew at `path`, where nothing is.
  void write(const std::filesystem::path& path);

 private:
  ino_t ino_ = 0;
  timespec mtime_{}, ctime_{};
};

}  // namespace tovask::fuzz
