#pragma once
#include <imgui.h>

#include <string_view>

#include "ui/fonts.hpp"

// Layout pieces that Dear ImGui 1.86 lacks: framed cards with inner margins,
// equal columns, rows that wrap, and scroll areas as tall as their content.
// Sizes are given in points and scaled by ui_scale().
namespace tovask::ui {

struct Margin {
  float left, right, top, bottom;
};
constexpr Margin margin(float all) {
  return {all, all, all, all};
}
constexpr Margin margin(float horizontal, float vertical) {
  return {horizontal, horizontal, vertical, vertical};
}

struct CardLook {
  ImU32 border;
  ImU32 fill;
  Margin inner;
  float rounding;
};

struct Rect {
  ImVec2 min, max;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
};

// A card around everything drawn until end_card: 1-point border, fill, inner
// margin, rounding. As wide as its content; content may fill up to the right
// edge of the place where the card stands, less the right margin.
void begin_card(const CardLook& look);
Rect end_card();

// The size a card of `look` takes around content of `content` pixels.
ImVec2 card_size(const CardLook& look, ImVec2 content);

// Extra vertical space of `points`, on top of the usual gap between items.
void space(float points);

// Right edge (screen x) up to which the current items may extend, and the
// width left from the cursor up to it.
float right_edge();
float avail_width();
// Lets the following items extend only up to screen x; balanced by pop.
void push_right_edge(float x);
void pop_right_edge();

// `count` columns of equal width, `gap` points apart, filling the width left.
class Columns {
 public:
  Columns(int count, float gap);
  void next();  // ends the current column and starts the next one
  void end();   // ends the last column; the cursor goes below the tallest

 private:
  void begin_column();
  void end_column();
  int count_, index_ = 0;
  float x0_, y0_, width_, gap_, bottom_;
};

// Items left to right that continue on a new line when the next one would not
// fit. Each item's size must be known before it is drawn.
class WrapRow {
 public:
  WrapRow();
  // Moves the cursor to where an item of `size` pixels goes.
  void place(ImVec2 size);
  void end();
  float width() const { return right_ - x0_; }

 private:
  float x0_, right_, x_, y_, line_height_ = 0;
  bool empty_ = true;
};

// A vertical scroll area as tall as its content (of the previous frame) and at
// most `max_height` points (0: no limit), as wide as the place. With
// `stick_to_bottom` it follows new content while it is scrolled to the end.
void begin_scroll_area(const char* id, float max_height, bool stick_to_bottom);
void end_scroll_area();

// Text in the given size (points), colour and face; wraps at the right edge.
void label(std::string_view text, float size, ImU32 colour, Face face = Face::Regular);
// The same, kept on one line.
void label_line(std::string_view text, float size, ImU32 colour, Face face = Face::Regular);
// Size in pixels of one unwrapped line of text.
ImVec2 text_size(std::string_view text, float size, Face face = Face::Regular);

inline Face strong(bool s) {
  return s ? Face::Bold : Face::Regular;
}

}  // namespace tovask::ui
