#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "activity/channel.hpp"
#include "engine/events.hpp"
#include "engine/log.hpp"

namespace tovask {

// Session trace id → client address, filled from the engine's log records and
// emptied of a session when its last record arrives.
struct TraceSources {
  std::mutex mutex;
  std::map<std::string, std::string> addresses;
};

// Turns the engine's events and log records into activity lines. The same type
// serves as data listener, presence listener and log sink.
class UiNotifier final : public ftp::engine::DataListener,
                         public ftp::engine::PresenceListener,
                         public ftp::engine::LogSink {
 public:
  UiNotifier(ActivitySender tx, std::shared_ptr<TraceSources> trace_sources)
      : tx(std::move(tx)), trace_sources(std::move(trace_sources)) {}

  void receive_data_event(const ftp::engine::DataEvent& event,
                          const ftp::engine::EventMeta& meta) override;
  void receive_presence_event(const ftp::engine::PresenceEvent& event,
                              const ftp::engine::EventMeta& meta) override;
  void log(const ftp::engine::LogRecord& record,
           const ftp::engine::KeyValues& logger_pairs) override;
  std::string describe() const;

  ActivitySender tx;
  std::shared_ptr<TraceSources> trace_sources;

 private:
  std::string client_address(const std::string& trace_id) const;
};

// The last component of a path when it is an ordinary UTF-8 name, else the path.
std::string display_name(std::string_view path);

}  // namespace tovask
