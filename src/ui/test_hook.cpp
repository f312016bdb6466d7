/*
 * Appends drawn items to the installed recorder and does nothing while the pointer is null. Kind
 * and name are copied, so entries outlive the views passed in.
 */
#include "ui/test_hook.hpp"

namespace tovask::ui::hook {

Recorder* recorder = nullptr;

void record_rect(std::string_view kind, std::string_view name, ImVec2 min, ImVec2 max, ImU32 fill,
                 ImU32 text, ImU32 border) {
  if (!recorder) return;
  recorder->items.push_back({std::string(kind), std::string(name), min, max, fill, text, border});
}

// Call right after the item, before another one replaces its rectangle.
void record_last(std::string_view kind, std::string_view name, ImU32 fill, ImU32 text) {
  if (!recorder) return;
  record_rect(kind, name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), fill, text);
}

}  // namespace tovask::ui::hook
