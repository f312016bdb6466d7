/*
 * Measures the layout helpers in real frames: cards, the right edge, wrapping rows and scroll
 * areas. Each test draws inside a frame callback, copies positions out and checks them after the
 * frame. Begin and end calls, like pushes and pops of the right edge, must pair up within the
 * callback.
 */
#include <imgui_internal.h>

#include "ui/layout.hpp"
#include "ui_support.hpp"

namespace tovask::ui::testing {
namespace {

class Helpers : public Window {};

// The margins run left, right, top, bottom; four different values make a mix-up of sides show.
const CardLook kCard{IM_COL32(1, 2, 3, 255), IM_COL32(4, 5, 6, 255), {10, 20, 30, 40}, 8};

TEST_F(Helpers, ACardWrapsItsContentInItsMarginsAndTheNextItemFollowsIt) {
  Rect card{}, outer{};
  ImVec2 inner_at, after;
  frame([&] {
    begin_card(kCard);
    begin_card(kCard);  // nested cards keep their own frames
    inner_at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(100, 50));
    card = end_card();
    outer = end_card();
    after = ImGui::GetCursorScreenPos();
  });
  EXPECT_FLOAT_EQ(card.width(), 100 + 10 + 20);
  EXPECT_FLOAT_EQ(card.height(), 50 + 30 + 40);
  EXPECT_FLOAT_EQ(inner_at.x - card.min.x, 10);
  EXPECT_FLOAT_EQ(inner_at.y - card.min.y, 30);
  // The outer card adds its own 10 + 20 around the inner one: 130 becomes 160.
  EXPECT_FLOAT_EQ(outer.width(), card.width() + 30);
  EXPECT_FLOAT_EQ(after.y, outer.max.y + 12);
}

TEST_F(Helpers, ContentFillingTheCardStopsAtItsRightMargin) {
  float right = 0, region = 0;
  Rect card{};
  frame([&] {
    region = right_edge();
    begin_card(kCard);
    right = right_edge();
    ImGui::Dummy(ImVec2(avail_width(), 10));
    card = end_card();
  });
  // Inside the card the edge moves in by the right margin, so content of the full available width
  // ends the card exactly at the region's edge, not 20 beyond it.
  EXPECT_FLOAT_EQ(right, region - 20);
  EXPECT_FLOAT_EQ(card.max.x, region);
}

TEST_F(Helpers, ARowWrapsOnlyWhatDoesNotFit) {
  std::vector<ImVec2> at;
  float left = 0;
  resize(400);
  frame([&] {
    left = ImGui::GetCursorScreenPos().x;
    push_right_edge(left + 250);
    WrapRow row;
    for (float w : {100.0f, 100.0f, 100.0f, 300.0f}) {
      // place() needs the size before the item is drawn, to decide whether it still fits on the
      // line.
      row.place(ImVec2(w, 20));
      at.push_back(ImGui::GetCursorScreenPos());
      ImGui::Dummy(ImVec2(w, 20));
    }
    row.end();
    pop_right_edge();
  });
  ASSERT_EQ(at.size(), 4u);
  EXPECT_FLOAT_EQ(at[1].x, left + 112);
  EXPECT_FLOAT_EQ(at[1].y, at[0].y);
  EXPECT_FLOAT_EQ(at[2].x, left);  // 100 + 12 + 100 + 12 + 100 > 250
  // One line of 20 plus the gap of 12.
  EXPECT_FLOAT_EQ(at[2].y, at[0].y + 32);
  EXPECT_FLOAT_EQ(at[3].x, left);  // too wide for any line: alone on its own
  EXPECT_FLOAT_EQ(at[3].y, at[2].y + 32);
}

TEST_F(Helpers, AScrollAreaShrinksToItsContentUpToTheCap) {
  // A cap of 0 means no cap: 900 stays 900.
  struct Case {
    float content, cap, expected;
  } cases[] = {{100, 620, 100}, {900, 620, 620}, {900, 0, 900}};
  resize(800, 1200);
  for (const Case& c : cases) {
    float height = 0;
    for (int i = 0; i < 2; ++i) {  // the first frame measures
      frame([&] {
        // An ID per case keeps the height measured for one case from reaching the next, while both
        // frames of a case share it.
        ImGui::PushID(&c);
        begin_scroll_area("area", c.cap, false);
        ImGui::Dummy(ImVec2(10, c.content));
        height = ImGui::GetWindowHeight();
        end_scroll_area();
        ImGui::PopID();
      });
    }
    EXPECT_FLOAT_EQ(height, c.expected) << c.content << " " << c.cap;
  }
}

}  // namespace
}  // namespace tovask::ui::testing
