#pragma once
// What the tests need to know about the system they run on.
#include <string>

namespace tovask::ftp::test_system {

// Whether the server follows Windows' rules: paths joined with a backslash,
// file names without '"', a folder opened as a file is "access denied".
bool windows_rules();

// The separator the server joins virtual paths with: "/docs" + "new" is
// "/docs\new" on Windows.
std::string joint();

// Whether this Windows program runs under Wine rather than Windows.
bool running_under_wine();

}  // namespace tovask::ftp::test_system
