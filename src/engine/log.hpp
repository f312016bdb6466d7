#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovask::ftp::engine {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// The last record of every session: nothing of that session follows it.
inline constexpr std::string_view kSessionEndRecord = "Control connection closed";

// One structured diagnostic record.
struct LogRecord {
  std::string message;
  KeyValues pairs;  // the record's own pairs
};

// Where every record of the engine goes.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // `logger_pairs` are the pairs the writing logger carries.
  virtual void log(const LogRecord& record, const KeyValues& logger_pairs) = 0;
};

// A logger with its own pairs; copies are cheap and share the sink.
class Logger {
 public:
  Logger() = default;
  explicit Logger(std::shared_ptr<LogSink> sink, KeyValues pairs = {})
      : sink_(std::move(sink)), pairs_(std::move(pairs)) {}

  Logger with(KeyValues more) const {
    KeyValues all = pairs_;
    all.insert(all.end(), more.begin(), more.end());
    return Logger(sink_, std::move(all));
  }

  void log(std::string message, KeyValues record_pairs = {}) const {
    if (sink_) sink_->log(LogRecord{std::move(message), std::move(record_pairs)}, pairs_);
  }

 private:
  std::shared_ptr<LogSink> sink_;
  KeyValues pairs_;
};

}  // namespace tovask::ftp::engine
