#pragma once
#include <atomic>

namespace tovask::platform {

// What the console control handler does with one event (CTRL_C_EVENT and the
// like): true when it is a stop request, which it then records in `stop`
// (the handler passes the flag behind stop_requested). For a close, log-off
// or shutdown it does not return. Exposed so that tests can deliver the
// events that a test run cannot raise, each to a flag of its own.
bool handle_console_event(unsigned long event, std::atomic<bool>& stop);

}  // namespace tovask::platform
