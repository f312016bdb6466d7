/*
 * Stamps lines for the activity log and picks their colours: classify_line derives a class from
 * words in the text, and line_colours maps that class to a colour set.
 */
#include "activity/activity_log.hpp"

#include <fmt/format.h>
#include <ctime>

#include "platform/clock.hpp"

namespace tovask {

void push_log(ActivityLog& log, std::string_view text) {
  std::tm t = platform::local_calendar_time(std::time(nullptr));
  log.append(fmt::format("[{:02}:{:02}:{:02}] {}", t.tm_hour, t.tm_min, t.tm_sec, text));
}

LineClass classify_line(std::string_view line) {
  auto has = [&](std::string_view k) { return line.find(k) != std::string_view::npos; };
  // The first match wins, so a line with both HATA and YÜKLENDİ is an Error. Matching is by exact
  // bytes, case included.
  if (has("HATA") || has("Fatal") || has("BAĞLANTI KESİLDİ")) return LineClass::Error;
  if (has("YÜKLENDİ")) return LineClass::Upload;
  if (has("İNDİRİLDİ")) return LineClass::Download;
  if (has("BAĞLANDI") || has("GELEN BAĞLANTI")) return LineClass::Connection;
  return LineClass::Plain;
}

const LineColours& line_colours(LineClass c) {
  // Rows follow the order of LineClass, whose value is the index: Download is 2, the third row.
  static const LineColours kColours[] = {
      {{122, 52, 49}, {255, 246, 245}, {231, 187, 184}},  // Error
      {{45, 102, 66}, {244, 251, 246}, {194, 223, 202}},  // Upload
      {{36, 77, 120}, {245, 249, 255}, {190, 210, 236}},  // Download
      {{49, 68, 92}, {248, 250, 253}, {204, 216, 229}},   // Connection
      {{55, 69, 87}, {250, 252, 255}, {213, 223, 234}},   // Plain
  };
  return kColours[static_cast<int>(c)];
}

}  // namespace tovask
