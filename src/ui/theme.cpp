#include "ui/theme.hpp"

#include "ui/fonts.hpp"

namespace tovask::ui {

void apply_theme() {
  ImGuiStyle style;
  ImGui::StyleColorsLight(&style);
  ImVec4* c = style.Colors;

  c[ImGuiCol_Text] = to_vec4(TEXT_COLOUR);
  c[ImGuiCol_TextDisabled] = to_vec4(rgb(0x455160));  // non-interactive foreground
  c[ImGuiCol_WindowBg] = to_vec4(PAGE_FILL);
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);  // scroll areas show the page
  c[ImGuiCol_PopupBg] = to_vec4(PAGE_FILL);
  // One border colour serves windows and widgets in ImGui: the inactive
  // widget stroke, 3 units off the floating-window stroke #D3DDE7.
  c[ImGuiCol_Border] = to_vec4(rgb(0xD0DBE6));
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_Separator] = to_vec4(rgb(0xD6DFE8));
  c[ImGuiCol_FrameBg] = to_vec4(rgb(0xFFFFFF));
  c[ImGuiCol_FrameBgHovered] = to_vec4(rgb(0xF5F9FF));
  c[ImGuiCol_FrameBgActive] = to_vec4(rgb(0xE9F2FC));
  c[ImGuiCol_CheckMark] = to_vec4(rgb(0x212D3C));
  c[ImGuiCol_Button] = to_vec4(WEAK_FILL);
  c[ImGuiCol_ButtonHovered] = to_vec4(WEAK_FILL_HOVERED);
  c[ImGuiCol_ButtonActive] = to_vec4(WEAK_FILL_ACTIVE);
  // Entries of the drop-down list: selected ones in the selection colours,
  // hovered ones in the weaker fill, as selectable labels are drawn.
  c[ImGuiCol_Header] = to_vec4(SELECTION_FILL);
  c[ImGuiCol_HeaderHovered] = to_vec4(WEAK_FILL_HOVERED);
  c[ImGuiCol_HeaderActive] = to_vec4(WEAK_FILL_ACTIVE);
  c[ImGuiCol_TableRowBgAlt] = to_vec4(rgb(0xEFF3F8));  // faint background
  // Full-strength selection blue would hide the dark text it sits under.
  c[ImGuiCol_TextSelectedBg] = to_vec4(faded(0x005FB8, 0.35f));
  c[ImGuiCol_NavHighlight] = to_vec4(SELECTION_FILL);

  style.WindowRounding = 20;
  style.WindowBorderSize = 1;
  style.WindowPadding = ImVec2(12, 12);
  style.ChildRounding = 0;
  style.ChildBorderSize = 0;
  style.PopupRounding = 10;
  style.PopupBorderSize = 1;
  style.FrameRounding = WIDGET_ROUNDING;
  style.FrameBorderSize = 1;
  style.GrabRounding = WIDGET_ROUNDING;
  style.ItemSpacing = ImVec2(12, 12);
  style.FramePadding = ImVec2(16, 10);
  style.ScrollbarRounding = WIDGET_ROUNDING;
  style.ScaleAllSizes(ui_scale());

  ImGui::GetStyle() = style;
}

}  // namespace tovask::ui
