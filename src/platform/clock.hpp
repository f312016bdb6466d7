#pragma once
#include <ctime>

namespace tovask::platform {

std::tm local_calendar_time(std::time_t t);
std::tm utc_calendar_time(std::time_t t);

// Parts of utc_calendar_time: the proleptic Gregorian calendar of <chrono>,
// and the OS's own reckoning for the years it leaves out.
std::tm calendar_time_of(std::time_t t);
std::tm os_utc_calendar_time(std::time_t t);

}  // namespace tovask::platform
