/*
 * Exercises the blocking bulk copies between a file and a socket, with real descriptors and a
 * second thread as the peer. The upload test pushes data through a socket pair and then asks the
 * kernel how much of the file is still in the page cache. The download test sends to a
 * deliberately slow TCP client and watches the shared counter and the stop flag while the copy is
 * running.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/bulk_copy.hpp"

namespace tovask::platform {
namespace {

// The fixed seed gives the same bytes on every run.
std::vector<char> random_bytes(std::size_t n) {
  std::mt19937 gen(11);
  std::vector<char> v(n);
  for (char& c : v) c = static_cast<char>(gen());
  return v;
}

// How many of the file's pages are in the page cache.
std::size_t cached_bytes(int fd, std::size_t size) {
  // Mapping the file reads none of its pages, so the measurement does not add to what it counts.
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  // A failed mapping counts as fully cached, so the caller's upper limit fails instead of passing
  // unmeasured.
  if (map == MAP_FAILED) return size;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // mincore fills one byte per page, so the count is rounded up: 40 MiB in pages of 4096 bytes
  // needs 10240 entries.
  std::vector<unsigned char> in((size + page - 1) / page);
  std::size_t cached = 0;
  if (::mincore(map, size, in.data()) == 0) {
    // Only the lowest bit of each entry says whether the page is resident.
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
  // A step is 4 MiB and the upload 40 MiB, or ten steps. The limit of three steps checked below is
  // 12 MiB, well under what an upload that drops nothing would leave.
  constexpr std::uint64_t kStep = 4 << 20;
  const std::vector<char> data = random_bytes(40 << 20);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  // The peer needs its own thread: a socket buffer holds far less than 40 MiB, so writing it all
  // before receiving would block. Closing its end is what tells the receiver that the upload is
  // complete.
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
  // The content is read back only after the cache was measured, because pread would bring the
  // pages in again.
  std::vector<char> back(data.size());
  EXPECT_EQ(::pread(file.native(), back.data(), back.size(), 0), static_cast<ssize_t>(data.size()));
  EXPECT_TRUE(back == data);
  std::filesystem::remove_all(dir);
}

// A connected TCP pair on loopback: {server's end, client's end}.
std::pair<int, int> tcp_pair() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one, and getsockname then writes it into the same
  // structure for connect to use.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connect, so that the small buffer already applies when the connection is set up.
  const int small = 64 << 10;  // a client that takes little at a time
  ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at);
  // The connection was completed through the listen queue, which is why one thread can connect
  // first and accept afterwards.
  const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  return {server, client};
}

TEST(BulkCopy, ASlowDownloadShowsItsProgressAndSeesAStopPromptly) {
  // A client reading about 800 KB/s: a piece sized for a fast link (16 MiB)
  // would take 20 s, and show nothing and see no stop until it is done.
  std::string tmpl = (std::filesystem::temp_directory_path() / "tovask-bulk-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::filesystem::path dir = tmpl;
  File file(::open((dir / "big.bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  // Setting the length is enough, as this test never looks at the content.
  ASSERT_TRUE(file.set_length(64 << 20));
  const auto [server, client] = tcp_pair();
  ASSERT_GE(server, 0);
  std::atomic<bool> stop{false}, done{false};
  BulkCounter counted{0};
  // The init-capture makes a plain copy, since C++17 lambdas cannot capture a structured binding
  // directly.
  std::thread reader([&, client = client] {
    std::vector<char> buf(16 << 10);
    while (!done) {
      // Only 0, the end of the stream, ends the loop here. With no data waiting recv returns -1 at
      // once, and the thread gets back to checking done.
      if (::recv(client, buf.data(), buf.size(), MSG_DONTWAIT) == 0) break;
      // 16 KiB every 20 ms is 50 reads a second, or about 800 KB/s.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  BulkCopyResult r;
  std::thread copy([&, server = server] {
    r = send_file_blocking(server, file, 0, false, stop, &counted);
    done = true;
  });
  using clock = std::chrono::steady_clock;
  const auto started = clock::now();
  // The wait gives up after 5 s although the check below allows only 1 s, so a counter that never
  // moves fails the test instead of hanging it.
  while (counted.load() == 0 && clock::now() - started < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LT(clock::now() - started, std::chrono::seconds(1)) << "no byte counted";
  const std::uint64_t early = counted.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GT(counted.load(), early) << "the count does not follow the bytes";
  stop = true;
  const auto stopped_at = clock::now();
  while (!done && clock::now() - stopped_at < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LT(clock::now() - stopped_at, std::chrono::seconds(1)) << "the stop was not seen";
  // r is written by the copy thread and may be read only after this join. The reader keeps
  // draining until the copy is done, because a sender blocked on a full socket could not finish
  // otherwise.
  copy.join();
  done = true;
  reader.join();
  EXPECT_TRUE(r.stopped);
  ::close(server);
  ::close(client);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovask::platform
