#pragma once
#include <imgui.h>

namespace tovask::ui {

enum class Face { Regular, Bold, Mono };

// Every text size the window draws, in points.
inline constexpr float TEXT_SIZES[] = {12, 13, 14,    15, 15.5f, 16, 16.5f,
                                       17, 18, 18.5f, 19, 24,    25, 30};

// Text roles of the theme.
inline constexpr float SMALL_SIZE = 14;
inline constexpr float BODY_SIZE = 18.5f;
inline constexpr float BUTTON_SIZE = 16.5f;
inline constexpr float HEADING_SIZE = 30;
inline constexpr float MONO_SIZE = 15;

// Points to pixels: the monitor's content scale. Set once, before the fonts
// and the theme.
void set_ui_scale(float scale);
float ui_scale();
inline float pt(float points) {
  return points * ui_scale();
}
inline ImVec2 pt(float x, float y) {
  return ImVec2(x * ui_scale(), y * ui_scale());
}

// Bakes the embedded DejaVu faces at every size (times the scale) with the
// glyphs of Turkish texts; makes the body role the default font.
void load_fonts(ImFontAtlas& atlas);

// The baked font nearest to `size` points; strong texts use the bold face.
ImFont* font(float size, Face face = Face::Regular);

}  // namespace tovask::ui
