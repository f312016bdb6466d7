#include "ui/widgets.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "ui/test_hook.hpp"

namespace tovask::ui {

namespace {

// Button padding of the theme.
ImVec2 button_padding() {
  return pt(16, 10);
}

// Hover and press feedback for fixed-colour buttons: the fill drawn a little
// towards the text colour.
ImU32 mix(ImU32 a, ImU32 b, float t) {
  ImVec4 x = to_vec4(a), y = to_vec4(b);
  return ImGui::ColorConvertFloat4ToU32(
      ImVec4(x.x + (y.x - x.x) * t, x.y + (y.y - x.y) * t, x.z + (y.z - x.z) * t, 1.0f));
}

struct TileLook {
  ImU32 border;
  Margin inner;
  float rounding;
  float reserve;
  float caption_size;
  ImU32 caption_colour;
  float value_size;
  ImU32 value_colour;
};

void tile(WrapRow& row, std::string_view caption, std::string_view value, const TileLook& look) {
  const ImVec2 cs = text_size(caption, look.caption_size, Face::Bold);
  const ImVec2 vs = text_size(value, look.value_size, Face::Bold);
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const CardLook card{look.border, rgb(0xFFFFFF), look.inner, look.rounding};
  ImVec2 content(cs.x + gap + vs.x, std::max(cs.y, vs.y));
  // Caption and value follow the row: the value goes under the caption when
  // the two do not fit side by side.
  const bool stacked = card_size(card, content).x > row.width();
  if (stacked)
    content = ImVec2(std::max(cs.x, vs.x), cs.y + ImGui::GetStyle().ItemSpacing.y + vs.y);
  const ImVec2 size = card_size(card, content);
  row.place(ImVec2(std::max(size.x, pt(look.reserve)), size.y));

  begin_card(card);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  if (stacked) {
    label_line(caption, look.caption_size, look.caption_colour, Face::Bold);
    label_line(value, look.value_size, look.value_colour, Face::Bold);
  } else {
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + (content.y - cs.y) / 2));
    label_line(caption, look.caption_size, look.caption_colour, Face::Bold);
    ImGui::SetCursorScreenPos(ImVec2(p.x + cs.x + gap, p.y + (content.y - vs.y) / 2));
    label_line(value, look.value_size, look.value_colour, Face::Bold);
  }
  Rect r = end_card();
  hook::record_rect("tile", caption, r.min, r.max, rgb(0xFFFFFF), look.border);
}

}  // namespace

void field_label(std::string_view text) {
  label(text, 15, rgb(0x2F3A4A), Face::Bold);
}

void hint_label(std::string_view text) {
  label(text, 14, rgb(0x6C7784));
}

ImVec2 button_size(std::string_view text, const ButtonLook& look) {
  const ImVec2 t = text_size(text, look.text_size, Face::Bold);
  const ImVec2 pad = button_padding();
  return ImVec2(t.x + 2 * pad.x, std::max(t.y + 2 * pad.y, pt(look.min_height)));
}

bool styled_button(const char* text, const ButtonLook& look) {
  const ImVec2 size = button_size(text, look);
  ImGui::PushFont(font(look.text_size, Face::Bold));
  ImGui::PushStyleColor(ImGuiCol_Text, look.text);
  ImGui::PushStyleColor(ImGuiCol_Button, look.fill);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, mix(look.fill, look.text, 0.06f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, mix(look.fill, look.text, 0.14f));
  ImGui::PushStyleColor(ImGuiCol_Border, look.border);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, pt(look.rounding));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, pt(1));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, button_padding());
  const bool clicked = ImGui::Button(text, size);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(5);
  ImGui::PopFont();
  hook::record_last("button", text, look.fill, look.text);
  return clicked;
}

bool secondary_button(const char* text) {
  return styled_button(text, SECONDARY_BUTTON);
}

ImVec2 pill_size(std::string_view text, const PillLook& look) {
  return card_size({look.border, look.fill, look.inner, 255},
                   text_size(text, look.text_size, Face::Bold));
}

void pill(std::string_view text, const PillLook& look) {
  begin_card({look.border, look.fill, look.inner, 255});
  label_line(text, look.text_size, look.text, Face::Bold);
  Rect r = end_card();
  hook::record_rect("pill", text, r.min, r.max, look.fill, look.text);
}

void summary_tile(WrapRow& row, std::string_view caption, std::string_view value, ImU32 border) {
  tile(row, caption, value,
       {border, margin(14, 10), 16, 180, 13, faded(0x20334D, 0.78f), 18, rgb(0x20334D)});
}

void info_tile(WrapRow& row, std::string_view caption, std::string_view value) {
  tile(row, caption, value,
       {rgb(0xD0DBE6), margin(12, 8), 14, 150, 12, rgb(0x687483), 15, rgb(0x1F2834)});
}

void begin_section_card(std::string_view heading, std::string_view description) {
  begin_section_card(heading, description, SectionLook{});
}

void begin_section_card(std::string_view heading, std::string_view description,
                        const SectionLook& look) {
  begin_card({rgb(0xD8E0E8), rgb(0xFFFFFF), margin(18), look.rounding});
  label(heading, look.heading_size, look.heading_colour, Face::Bold);
  label(description, 15, look.description_colour);
  space(12);
}

Rect end_section_card(std::string_view name) {
  Rect r = end_card();
  hook::record_rect("card", name, r.min, r.max);
  return r;
}

float field_width() {
  return std::max(avail_width(), pt(220));
}

void text_field(const char* id, std::string& text, float width, bool masked) {
  ImGui::PushFont(font(BODY_SIZE));
  const float pad_y = std::max(0.0f, (pt(INTERACT_HEIGHT) - ImGui::GetFontSize()) / 2);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pt(10), pad_y));
  // Text fields keep their own background in every state; only the border
  // tells hover and focus.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, TEXT_FIELD_FILL);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, TEXT_FIELD_FILL);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, TEXT_FIELD_FILL);
  ImGui::SetNextItemWidth(width);
  ImGui::InputText(id, &text, masked ? ImGuiInputTextFlags_Password : 0);
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar();
  ImGui::PopFont();
  state_border();
  hook::record_last("field", id);
}

void state_border() {
  ImU32 c = ImGui::IsItemActive()    ? FIELD_BORDER_ACTIVE
            : ImGui::IsItemHovered() ? FIELD_BORDER_HOVERED
                                     : 0;
  if (c != 0)
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), c,
                                        ImGui::GetStyle().FrameRounding, 0, pt(1));
}

}  // namespace tovask::ui
