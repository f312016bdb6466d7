#pragma once
#include <imgui.h>

#include <cstdint>

namespace tovask::ui {

// An opaque sRGB colour written #RRGGBB.
constexpr ImU32 rgb(std::uint32_t hex) {
  return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, 255);
}

// The colour at `factor` of its opacity: what scaling all four premultiplied
// channels gives, expressed in ImGui's straight alpha.
constexpr ImU32 faded(std::uint32_t hex, float factor) {
  return (rgb(hex) & ~IM_COL32_A_MASK) |
         (static_cast<ImU32>(255 * factor + 0.5f) << IM_COL32_A_SHIFT);
}

inline ImVec4 to_vec4(ImU32 c) {
  return ImGui::ColorConvertU32ToFloat4(c);
}

// Colours of the theme that the panels read too.
inline constexpr ImU32 TEXT_COLOUR = rgb(0x1F2834);
inline constexpr ImU32 PAGE_FILL = rgb(0xF7F9FC);
inline constexpr ImU32 LINK_COLOUR = rgb(0x005FB8);
inline constexpr ImU32 FIELD_BORDER_HOVERED = rgb(0x7DA5D2);
inline constexpr ImU32 FIELD_BORDER_ACTIVE = rgb(0x005FB8);
inline constexpr ImU32 SELECTION_FILL = rgb(0x005FB8);
inline constexpr ImU32 SELECTION_TEXT = rgb(0xF3F8FF);
inline constexpr ImU32 WARN_COLOUR = rgb(0x996325);
inline constexpr ImU32 ERROR_COLOUR = rgb(0xA03D37);
inline constexpr ImU32 CODE_FILL = rgb(0xF4F7FB);
// The weaker fill of plain buttons and drop-down lists: the light theme's greys.
inline constexpr ImU32 WEAK_FILL = rgb(0xE6E6E6);
inline constexpr ImU32 WEAK_FILL_HOVERED = rgb(0xDCDCDC);
inline constexpr ImU32 WEAK_FILL_ACTIVE = rgb(0xA5A5A5);
inline constexpr ImU32 TEXT_FIELD_FILL = rgb(0xFFFFFF);

// Widget metrics of the theme, in points.
inline constexpr float WIDGET_ROUNDING = 12;
inline constexpr float INTERACT_HEIGHT = 38;
inline constexpr float INTERACT_WIDTH = 52;
inline constexpr float TEXT_FIELD_WIDTH = 320;

// Installs the light theme with the program's settings on the current ImGui
// context, scaled by ui_scale().
void apply_theme();

}  // namespace tovask::ui
