#pragma once
#include <signal.h>

namespace tovask::platform {

// sendfile and splice have no MSG_NOSIGNAL: a peer that has gone would raise
// SIGPIPE and end the process. A server has no use for the signal, so the
// process ignores it from the first copy on; blocking it around every call
// instead cost two system calls per chunk.
inline void ignore_broken_pipe_signal() {
  static const bool ignored = [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGPIPE, &action, nullptr) == 0;
  }();
  (void)ignored;
}

}  // namespace tovask::platform
