#pragma once
#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

namespace tovask::ui::hook {

// What the window drew in one frame, for tests that click by position. Nothing
// is recorded unless a test installs a recorder.
struct Item {
  std::string kind;  // "label", "button", "field", "combo", "check", "card", "tile", "scroll", ...
  std::string name;  // the text shown, or the widget id
  ImVec2 min, max;
  ImU32 fill = 0;
  ImU32 text = 0;
  ImU32 border = 0;
};

struct Recorder {
  std::vector<Item> items;
};

extern Recorder* recorder;

inline bool recording() {
  return recorder != nullptr;
}

// Records the last submitted ImGui item.
void record_last(std::string_view kind, std::string_view name, ImU32 fill = 0, ImU32 text = 0);
void record_rect(std::string_view kind, std::string_view name, ImVec2 min, ImVec2 max,
                 ImU32 fill = 0, ImU32 text = 0, ImU32 border = 0);

}  // namespace tovask::ui::hook
