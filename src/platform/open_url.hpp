#pragma once
#include <string>

namespace tovask::platform {

// Hands `url` to the system's default web browser without waiting for it.
// Whether a browser could be opened is not observed.
void open_url(const std::string& url);

}  // namespace tovask::platform
