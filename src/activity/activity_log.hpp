#pragma once
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace tovask {

inline constexpr std::size_t LOG_CAPACITY = 500;

// At most LOG_CAPACITY lines "[HH:MM:SS] text", oldest first.
class ActivityLog {
 public:
  void append(std::string line) {
    lines_.push_back(std::move(line));
    while (lines_.size() > LOG_CAPACITY) lines_.pop_front();
  }
  const std::deque<std::string>& lines() const { return lines_; }
  std::size_t size() const { return lines_.size(); }

 private:
  std::deque<std::string> lines_;
};

// Stamps `text` with the local time and appends it.
void push_log(ActivityLog& log, std::string_view text);

struct Rgb {
  unsigned char r, g, b;
  bool operator==(const Rgb&) const = default;
};

enum class LineClass { Error, Upload, Download, Connection, Plain };

struct LineColours {
  Rgb text, fill, border;
};

LineClass classify_line(std::string_view line);
const LineColours& line_colours(LineClass c);

}  // namespace tovask
