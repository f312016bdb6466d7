/*
 * Turns signals into flags that the program polls: the handlers only store to sig_atomic_t
 * variables, which is allowed at any interruption point, and the stop flag is never cleared.
 */
#include <csignal>

#include "platform/console.hpp"

namespace tovask::platform {

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_status = 0;

void on_signal(int) {
  g_stop = 1;
}

void on_status_signal(int) {
  g_status = 1;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void use_utf8_console() {}

void watch_stop_requests() {
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
}

bool stop_requested() {
  return g_stop != 0;
}

void watch_status_requests() {
  std::signal(SIGUSR1, on_status_signal);
}

bool take_status_request() {
  if (g_status == 0) return false;
  // Signals that arrived since the last call count as one request.
  g_status = 0;
  return true;
}

}  // namespace tovask::platform
