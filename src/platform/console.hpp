#pragma once
#include <string>
#include <vector>

namespace tovask::platform {

// The program's arguments as UTF-8 (on Windows read from the wide command
// line, since argv there is in the ANSI code page), without the program name.
std::vector<std::string> program_arguments(int argc, char** argv);

// Lets a console show the UTF-8 that the program writes (Windows consoles
// default to an OEM code page). Nothing to do elsewhere.
void use_utf8_console();

// Starts watching for the requests by which a console program is asked to
// stop: SIGINT and SIGTERM on POSIX; Ctrl+C, Ctrl+Break and closing the console
// (or logging off, shutting down) on Windows. From the first one on,
// `stop_requested` is true. On Windows a close request holds the process
// until the program returns from main, which must then come within the few
// seconds the system allows.
void watch_stop_requests();
bool stop_requested();
// Starts watching for a request to print the program's status: SIGUSR1 on
// POSIX; Windows consoles have no such request. `take_status_request` is true
// once per request (requests that come close together may count as one).
void watch_status_requests();
bool take_status_request();

}  // namespace tovask::platform
