#pragma once
#include "activity/activity_log.hpp"

namespace tovask {

// Writes the log's lines to standard output, then every line as it is appended.
void echo_log_to_stdout(ActivityLog& log);

}  // namespace tovask
