/*
 * Prints what the log already holds, then installs the same flushing printer as its append
 * callback for later lines.
 */
#include "activity/log_echo.hpp"

#include <cstdio>

namespace tovask {

namespace {

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

void echo_log_to_stdout(ActivityLog& log) {
  for (const auto& line : log.lines()) print_line(line);
  log.set_on_append(print_line);
}

}  // namespace tovask
