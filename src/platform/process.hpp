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

// Raises this process's soft limit of open files to its hard limit, so that a
// server with many connections meets its own connection limits first. Programs
// started later (run_program, open_url) still get the limit found here. Nothing
// to do where there is no such limit (Windows).
void raise_open_file_limit();

}  // namespace tovask::platform
