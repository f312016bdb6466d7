#include "platform/clock.hpp"

#include <chrono>

namespace tovask::platform {

std::tm calendar_time_of(std::time_t t) {
  using namespace std::chrono;
  const sys_seconds at{seconds(t)};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  std::tm out{};
  out.tm_year = static_cast<int>(date.year()) - 1900;
  out.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  out.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  out.tm_hour = static_cast<int>(time.hours().count());
  out.tm_min = static_cast<int>(time.minutes().count());
  out.tm_sec = static_cast<int>(time.seconds().count());
  out.tm_wday = static_cast<int>(weekday(day).c_encoding());
  out.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
  return out;
}

std::tm utc_calendar_time(std::time_t t) {
  // Years 1 to 9999 by the calendar, which takes no lock: the C library's
  // gmtime takes its time zone lock on every call, once per listed file.
  constexpr std::time_t kYear1 = -62135596800;
  constexpr std::time_t kYear10000 = 253402300800;
  if (t >= kYear1 && t < kYear10000) return calendar_time_of(t);
  return os_utc_calendar_time(t);
}

}  // namespace tovask::platform
