#pragma once
#include <optional>
#include <string>
#include <vector>

namespace tovask::platform {

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `program` (looked up on the search path) with `args`, no shell involved,
// and waits for it. Empty when it could not be started or its output not read.
std::optional<ProcessResult> run_program(const std::string& program,
                                         const std::vector<std::string>& args);

}  // namespace tovask::platform
