// RETR copy paths side by side: send_file_contents with SendMethod::Best (on
// Linux the blocking in-kernel copy on a lane of its own), InKernel (the
// non-blocking in-kernel copy) and Buffered, over loopback, alternating.
// Prints wall time and the server side's CPU time (the process minus the client
// thread). Build and run: bench/micro/run_retr_paths [BUILD_DIR]
#include <fcntl.h>
#include <sys/resource.h>

#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/transfer.hpp"

using asio::ip::tcp;
using tovask::ftp::engine::SendMethod;
using tovask::ftp::engine::TransferOutcome;

static double process_cpu() {
  rusage r;
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

static double thread_cpu() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  for (int run = 0; run < runs; ++run) {
    for (SendMethod method : {SendMethod::Best, SendMethod::InKernel, SendMethod::Buffered}) {
      asio::io_context io;
      tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
      tcp::socket server(io);
      std::uint64_t got = 0;
      double client_cpu = 0;
      std::thread client([&, port = acceptor.local_endpoint().port()] {
        asio::io_context cio;
        tcp::socket s(cio);
        s.connect({asio::ip::make_address("127.0.0.1"), port});
        static char buf[1 << 20];
        std::error_code ec;
        for (;;) {
          const std::size_t n = s.read_some(asio::buffer(buf), ec);
          if (ec) break;
          got += n;
        }
        client_cpu = thread_cpu();
      });
      acceptor.accept(server);
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = process_cpu();
      TransferOutcome out;
      asio::co_spawn(
          io,
          tovask::ftp::engine::send_file_contents(
              std::move(server), tovask::platform::File(::open(argv[1], O_RDONLY)), 0, method),
          [&](std::exception_ptr, TransferOutcome o) { out = o; });
      io.run();
      client.join();
      const double secs =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::printf("%-8s %.3f s  %5.0f MB/s  server cpu %.2f s  %s\n",
                  method == SendMethod::Best       ? "lane"
                  : method == SendMethod::InKernel ? "kernel"
                                                   : "buffered",
                  secs, got / secs / 1e6, process_cpu() - c0 - client_cpu,
                  out.ok() ? "ok" : "FAILED");
    }
  }
}
