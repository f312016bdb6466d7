/*
 * Turns the engine's data events, presence events and log records into Turkish activity lines and
 * sends them through the activity channel. Events carry a trace id but no address, so log() learns
 * the address from records that have both "trace-id" and "source", and the event handlers look it
 * up. An event that comes before such a record, or after the session's end record, therefore shows
 * "bilinmeyen-ip". The address map is shared state, and each access to it here holds its mutex.
 */
#include "activity/ui_notifier.hpp"

#include <fmt/format.h>

#include "platform/paths.hpp"
#include "platform/unicode.hpp"

namespace tovask {

using ftp::engine::DataEvent;
using ftp::engine::PresenceEvent;

std::string display_name(std::string_view path) {
  std::string_view name = platform::file_name(platform::native_path_style(), path);
  if (name.empty() || !platform::is_valid_utf8(name)) return std::string(path);
  return std::string(name);
}

std::string UiNotifier::client_address(const std::string& trace_id) const {
  // The address is returned as a copy, so the lock is released before the caller formats and sends
  // its line.
  std::lock_guard lock(trace_sources->mutex);
  auto it = trace_sources->addresses.find(trace_id);
  return it == trace_sources->addresses.end() ? "bilinmeyen-ip" : it->second;
}

void UiNotifier::receive_data_event(const DataEvent& e, const ftp::engine::EventMeta& meta) {
  std::string address = client_address(meta.trace_id);
  std::string name = display_name(e.path);
  std::string line;
  // Kinds are named from the server's side: Sent is the client's download, Received its upload.
  switch (e.kind) {
    case DataEvent::Kind::Sent:
      line = fmt::format("İNDİRİLDİ: {} | {} | {} bayt", name, address, e.bytes);
      break;
    case DataEvent::Kind::Received:
      line = fmt::format("YÜKLENDİ: {} | {} | {} bayt", name, address, e.bytes);
      break;
    case DataEvent::Kind::Deleted:
      line = fmt::format("SİLİNDİ: {} | {}", name, address);
      break;
    case DataEvent::Kind::MadeDir:
      line = fmt::format("KLASÖR OLUŞTU: {} | {}", name, address);
      break;
    case DataEvent::Kind::RemovedDir:
      line = fmt::format("KLASÖR SİLİNDİ: {} | {}", name, address);
      break;
    case DataEvent::Kind::Renamed:
      line = fmt::format("YENİ AD: {} -> {} | {}", name, display_name(e.new_path), address);
      break;
  }
  tx.send(ActivityEvent::log(std::move(line)));
}

void UiNotifier::receive_presence_event(const PresenceEvent& e,
                                        const ftp::engine::EventMeta& meta) {
  std::string address = client_address(meta.trace_id);
  // Any kind other than LoggedOut and CutOff keeps this text.
  const char* what = "BAĞLANDI";
  if (e.kind == PresenceEvent::Kind::LoggedOut) what = "ÇIKIŞ";
  if (e.kind == PresenceEvent::Kind::CutOff) what = "BAĞLANTI KESİLDİ";
  tx.send(ActivityEvent::log(fmt::format("{}: {} ({})", what, meta.username, address)));
}

void UiNotifier::log(const ftp::engine::LogRecord& record,
                     const ftp::engine::KeyValues& logger_pairs) {
  // Record pairs come after the logger's, so they win on equal keys.
  const std::string* trace_id = nullptr;
  const std::string* source = nullptr;
  auto scan = [&](const ftp::engine::KeyValues& pairs) {
    // Bound by reference because the pointers must refer to the caller's pairs; a copied pair
    // would leave them dangling after each step.
    for (const auto& [k, v] : pairs) {
      if (k == "trace-id") trace_id = &v;
      if (k == "source") source = &v;
    }
  };
  scan(logger_pairs);
  scan(record.pairs);
  // Tested before the insert below, so an end record that also carries a source removes the entry
  // instead of storing it again.
  if (trace_id && record.message == ftp::engine::kSessionEndRecord) {
    // The session's last line has been sent; its address is needed no more,
    // and a long run must not keep one entry per connection it ever had.
    std::lock_guard lock(trace_sources->mutex);
    trace_sources->addresses.erase(*trace_id);
  } else if (trace_id && source) {
    std::lock_guard lock(trace_sources->mutex);
    trace_sources->addresses.insert_or_assign(*trace_id, *source);
  }

  static constexpr std::string_view kIncoming = "Incoming control connection from ";
  std::string_view msg = record.message;
  if (msg.starts_with(kIncoming)) {
    // The rest may be quoted, so a message ending in "abc" with its quotes shows abc. It stays a
    // view into record.message, valid until this call returns.
    std::string_view rest = msg.substr(kIncoming.size());
    while (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
    tx.send(ActivityEvent::log(fmt::format("GELEN BAĞLANTI: {}", rest)));
  }
}

std::string UiNotifier::describe() const {
  std::lock_guard lock(trace_sources->mutex);
  // Doubled braces are fmt's escape for a single printed brace.
  return fmt::format("UiNotifier {{ tx: ActivitySender, trace_sources: {} entries }}",
                     trace_sources->addresses.size());
}

}  // namespace tovask
