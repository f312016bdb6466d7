#pragma once

namespace tovask::platform {

// What the console control handler does with one event (CTRL_C_EVENT and the
// like): true when it is a stop request, which it then records. For a close,
// log-off or shutdown it does not return. Exposed so that tests can deliver
// the events that a test run cannot raise.
bool handle_console_event(unsigned long event);

}  // namespace tovask::platform
