#pragma once
#include <imgui.h>

#include <string>
#include <string_view>

#include "ui/layout.hpp"
#include "ui/theme.hpp"

// Drawing helpers shared by the panels.
namespace tovask::ui {

// A label above an input: 15, #2F3A4A, strong.
void field_label(std::string_view text);
// An explanatory line: 14, #6C7784.
void hint_label(std::string_view text);

struct ButtonLook {
  float text_size;
  ImU32 text;
  ImU32 fill;
  ImU32 border;
  float rounding;
  float min_height;
};

inline constexpr ButtonLook SECONDARY_BUTTON = {
    15.5f, rgb(0x005FB8), rgb(0xFFFFFF), rgb(0x9EC0E3), 14, 40};

// Size in pixels of a button showing `text` with `look`.
ImVec2 button_size(std::string_view text, const ButtonLook& look);
// A framed button with strong text; true when clicked. The text is its id.
bool styled_button(const char* text, const ButtonLook& look);
// #005FB8 on white with a #9EC0E3 border: the neutral action.
bool secondary_button(const char* text);

// A pill (fully rounded card) holding one strong label.
struct PillLook {
  ImU32 fill, border, text;
  Margin inner;
  float text_size;
};
ImVec2 pill_size(std::string_view text, const PillLook& look);
void pill(std::string_view text, const PillLook& look);

// Caption and value tiles: summary_tile reserves at least 180 points of its
// row, info_tile 150.
void summary_tile(WrapRow& row, std::string_view caption, std::string_view value, ImU32 border);
void info_tile(WrapRow& row, std::string_view caption, std::string_view value);

// The frame shared by the section cards: heading, description, 12 points,
// then the card's content until end_section_card.
struct SectionLook {
  float rounding = 20;
  float heading_size = 24;
  ImU32 heading_colour = rgb(0x1F2834);
  ImU32 description_colour = rgb(0x687483);
};
void begin_section_card(std::string_view heading, std::string_view description);
void begin_section_card(std::string_view heading, std::string_view description,
                        const SectionLook& look);
Rect end_section_card(std::string_view name);

// A single-line text field `width` pixels wide and 38 points high.
void text_field(const char* id, std::string& text, float width, bool masked = false);
// Width of a field: what is left in the place, never under 220 points.
float field_width();

// Strokes the last item's frame in the hovered or active border colour, which
// ImGui's single border colour cannot express.
void state_border();

}  // namespace tovask::ui
