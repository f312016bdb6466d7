#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace tovask {

inline constexpr std::size_t LOG_CAPACITY = 500;

// At most LOG_CAPACITY lines "[HH:MM:SS] text", oldest first.
class ActivityLog {
 public:
  void append(std::string line) {
    if (on_append_) on_append_(line);
    lines_.push_back(std::move(line));
    while (lines_.size() > LOG_CAPACITY) lines_.pop_front();
  }
  // Sees every line as it is appended; the headless runner prints them.
  void set_on_append(std::function<void(const std::string&)> fn) { on_append_ = std::move(fn); }
  const std::deque<std::string>& lines() const { return lines_; }
  std::size_t size() const { return lines_.size(); }

 private:
  std::deque<std::string> lines_;
  std::function<void(const std::string&)> on_append_;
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
