#pragma once

namespace tovask::platform {

// Whether listening sockets set the address-reuse option. On POSIX systems it
// lets a restarted server bind while old connections linger in TIME_WAIT;
// Windows gives the option another meaning (taking over a port in use), so
// there the default applies and a busy port fails the bind.
bool reuse_address_when_listening();

}  // namespace tovask::platform
