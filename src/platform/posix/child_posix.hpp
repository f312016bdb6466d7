#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tovask::platform {

// Where a child's standard descriptors come from.
struct ChildStdio {
  bool null_input = false;  // stdin from /dev/null instead of this process's
  int out = -1;             // a descriptor of this process for stdout; -1 keeps ours
  int err = -1;             // the same for stderr
};

// Starts `program` (looked up on the search path) with `args`, no shell
// involved, as a program started from a clean shell would run: every signal
// at its default action and none blocked, the open-file limit this process
// started with, and no descriptor beyond the three standard ones. This
// process ignores SIGPIPE and raises its limit for itself; neither is the
// child's business. Empty when the program could not be started.
std::optional<pid_t> start_child(const std::string& program, const std::vector<std::string>& args,
                                 const ChildStdio& stdio);

}  // namespace tovask::platform
