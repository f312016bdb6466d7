#pragma once
#include <cstdint>
#include <string>

namespace tovask::ftp::engine {

// Metadata carried by every data and presence event.
struct EventMeta {
  std::string username;  // the session's reported user ("unknown" before login)
  std::string trace_id;  // "0x" + lower-case hex
  std::uint64_t sequence = 0;
};

struct DataEvent {
  enum class Kind { Sent, Received, Deleted, MadeDir, RemovedDir, Renamed };
  Kind kind;
  std::string path;         // resolved path as the session sees it (old path for a rename)
  std::string new_path;     // rename only
  std::uint64_t bytes = 0;  // Sent and Received only
};

struct PresenceEvent {
  // CutOff: the administrator ended the session; its LoggedOut follows.
  enum class Kind { LoggedIn, LoggedOut, CutOff };
  Kind kind;
};

// Listeners run on the engine's worker threads, possibly several at once. They
// must not block: the session waits for them before its reply.
class DataListener {
 public:
  virtual ~DataListener() = default;
  virtual void receive_data_event(const DataEvent& event, const EventMeta& meta) = 0;
};

class PresenceListener {
 public:
  virtual ~PresenceListener() = default;
  virtual void receive_presence_event(const PresenceEvent& event, const EventMeta& meta) = 0;
};

}  // namespace tovask::ftp::engine
