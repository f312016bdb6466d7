// A test server whose process may have only a few file descriptors, for the
// tests of a descriptor shortage (descriptors_posix_test.cpp). Its own
// process, so that the test's clients are not short of descriptors too.
//
//   engine_descriptor_server LIMIT FIRST LAST
//
// Serves 127.0.0.1 with passive ports FIRST..LAST and "a.txt" in its root,
// writes "{port}\n" to stdout, then answers each line on stdin with
// "{cpu microseconds} {failed accepts on the control port}\n" until stdin ends.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine_support.hpp"

namespace {

using tovask::ftp::engine::testing::TestServer;

std::int64_t cpu_us() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  auto us = [](const timeval& t) { return std::int64_t{t.tv_sec} * 1'000'000 + t.tv_usec; };
  return us(use.ru_utime) + us(use.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: engine_descriptor_server LIMIT FIRST LAST\n");
    return 2;
  }
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::stoul(argv[1]);
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    std::perror("setrlimit");
    return 1;
  }
  TestServer::Options options;
  options.passive_first = static_cast<std::uint16_t>(std::stoul(argv[2]));
  options.passive_last = static_cast<std::uint16_t>(std::stoul(argv[3]));
  // Nothing leaves on its own while a test looks.
  options.settings.passive_quarantine = std::chrono::seconds(60);
  options.settings.passive_accept_timeout = std::chrono::seconds(60);
  options.settings.max_connections_per_ip = 1000;
  TestServer server(options);
  server.root().write("a.txt", "A");
  // stdio, not iostreams: with every descriptor taken, the sanitizers'
  // check of a stream's dynamic type cannot read memory and reports a
  // fault that is not there.
  std::printf("%u\n", unsigned{server.port()});
  std::fflush(stdout);
  char line[256];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    long long failures = 0;
    for (const auto& log : server.logs())
      failures += log.message == "Accepting a connection failed";
    std::printf("%lld %lld\n", static_cast<long long>(cpu_us()), failures);
    std::fflush(stdout);
  }
  return 0;
}
