#pragma once
#include <string>
#include <utility>

namespace tovask {

// One message from the server side to the window.
struct ActivityEvent {
  enum class Kind { Log, Running, Failed };
  Kind kind = Kind::Log;
  std::string text;

  static ActivityEvent log(std::string t) { return {Kind::Log, std::move(t)}; }
  static ActivityEvent running(std::string t) { return {Kind::Running, std::move(t)}; }
  static ActivityEvent failed(std::string t) { return {Kind::Failed, std::move(t)}; }
  bool operator==(const ActivityEvent&) const = default;
};

}  // namespace tovask
