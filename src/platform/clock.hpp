#pragma once
#include <ctime>

namespace tovask::platform {

std::tm local_calendar_time(std::time_t t);
std::tm utc_calendar_time(std::time_t t);

}  // namespace tovask::platform
