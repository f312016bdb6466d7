#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/bulk_copy.hpp"

namespace tovask::platform {
namespace {

std::vector<char> random_bytes(std::size_t n) {
  std::mt19937 gen(11);
  std::vector<char> v(n);
  for (char& c : v) c = static_cast<char>(gen());
  return v;
}

// How many of the file's pages are in the page cache.
std::size_t cached_bytes(int fd, std::size_t size) {
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return size;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in((size + page - 1) / page);
  std::size_t cached = 0;
  if (::mincore(map, size, in.data()) == 0) {
    for (unsigned char c : in) cached += (c & 1) * page;
  }
  ::munmap(map, size);
  return cached;
}

TEST(BulkCopy, ALargeUploadLeavesAtMostTwoStepsInTheCache) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tovask-bulk-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::filesystem::path dir = tmpl;
  struct statfs fs {};
  ASSERT_EQ(::statfs(dir.c_str(), &fs), 0);
  if (fs.f_type == TMPFS_MAGIC) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "the temporary folder is in memory: its pages cannot be dropped";
  }
  constexpr std::uint64_t kStep = 4 << 20;
  const std::vector<char> data = random_bytes(40 << 20);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  std::thread peer([&] {
    for (std::size_t done = 0; done < data.size();) {
      const ssize_t n = ::write(fds[1], data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  const std::filesystem::path path = dir / "up.bin";
  File file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  const std::atomic<bool> stop{false};
  const BulkCopyResult r = receive_into_file_blocking(fds[0], file, 0, kStep, stop, nullptr);
  peer.join();
  ::close(fds[0]);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.bytes, data.size());
  // What is written goes from the cache while the upload goes on; the last
  // two steps (and the part of a step that follows them) may stay.
  EXPECT_LE(cached_bytes(file.native(), data.size()), 3 * kStep);
  std::vector<char> back(data.size());
  EXPECT_EQ(::pread(file.native(), back.data(), back.size(), 0), static_cast<ssize_t>(data.size()));
  EXPECT_TRUE(back == data);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovask::platform
