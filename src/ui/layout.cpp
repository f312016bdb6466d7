/*
 * Builds cards, columns, wrapping rows and scroll areas from ImGui's cursor, groups and draw
 * channels. Open cards, right edges and scroll areas sit on stacks shared by the whole file, so
 * begin and end calls must nest strictly, the last opened closing first. Available width passes
 * inwards through the pushed right edge, and the size of the content comes back out through the
 * group rectangles.
 */
#include "ui/layout.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <vector>

#include "ui/test_hook.hpp"

namespace tovask::ui {

namespace {

// The right limits a window had before a push, kept with that window so that they are restored in
// the right place.
struct EdgeFrame {
  ImGuiWindow* window;
  float content_max, work_max;
};
std::vector<EdgeFrame> g_edges;

struct CardFrame {
  ImDrawList* draw_list;
  ImDrawListSplitter* splitter;
  ImVec2 start;
  CardLook look;
};
// One splitter per nesting depth, kept to reuse their buffers across frames.
std::vector<std::unique_ptr<ImDrawListSplitter>> g_splitters;
std::vector<CardFrame> g_cards;

// Storage and key belong to the window around the area. They are taken before the child begins,
// because inside it both would be different. The id is kept as a pointer and must stay valid until
// the area ends.
struct ScrollFrame {
  const char* id;
  ImGuiStorage* storage;
  ImGuiID key;
  bool stick;
};
std::vector<ScrollFrame> g_scrolls;

ImVec2 add(ImVec2 a, ImVec2 b) {
  return ImVec2(a.x + b.x, a.y + b.y);
}

}  // namespace

float right_edge() {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  return w->ContentRegionRect.Max.x;
}

float avail_width() {
  return std::max(0.0f, right_edge() - ImGui::GetCursorScreenPos().x);
}

void push_right_edge(float x) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  g_edges.push_back({w, w->ContentRegionRect.Max.x, w->WorkRect.Max.x});
  w->ContentRegionRect.Max.x = x;
  // Both limits have to move: avail_width reads the content region, while ImGui wraps text at the
  // work rectangle.
  w->WorkRect.Max.x = x;
}

void pop_right_edge() {
  EdgeFrame f = g_edges.back();
  g_edges.pop_back();
  f.window->ContentRegionRect.Max.x = f.content_max;
  f.window->WorkRect.Max.x = f.work_max;
}

void space(float points) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  w->DC.CursorPos.y += pt(points);
  // The cursor already stands one item spacing below the last item, and that gap must not count as
  // content. With a spacing of 8 and an item ending at 100, the cursor is at 108; a space of 14 at
  // scale 1 moves it to 122 and the extent to 114.
  w->DC.CursorMaxPos.y =
      std::max(w->DC.CursorMaxPos.y, w->DC.CursorPos.y - ImGui::GetStyle().ItemSpacing.y);
}

ImVec2 card_size(const CardLook& look, ImVec2 content) {
  return ImVec2(content.x + pt(look.inner.left + look.inner.right),
                content.y + pt(look.inner.top + look.inner.bottom));
}

void begin_card(const CardLook& look) {
  ImGui::BeginGroup();
  ImVec2 start = ImGui::GetCursorScreenPos();
  if (g_splitters.size() <= g_cards.size())
    g_splitters.push_back(std::make_unique<ImDrawListSplitter>());
  // Open cards keep this raw pointer. It stays good when the vector grows, because only the owning
  // pointers move, not the splitters.
  ImDrawListSplitter* splitter = g_splitters[g_cards.size()].get();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Content goes on the upper channel so that the frame, known only at the
  // end, can be drawn beneath it.
  splitter->Split(dl, 2);
  splitter->SetCurrentChannel(dl, 1);
  g_cards.push_back({dl, splitter, start, look});
  push_right_edge(right_edge() - pt(look.inner.right));
  ImGui::SetCursorScreenPos(add(start, pt(look.inner.left, look.inner.top)));
  // This inner group measures the content alone; the outer one makes the finished card a single
  // item.
  ImGui::BeginGroup();
}

Rect end_card() {
  CardFrame f = g_cards.back();
  g_cards.pop_back();
  ImGui::EndGroup();
  ImVec2 inner_max = ImGui::GetItemRectMax();
  pop_right_edge();
  // Left and top padding are in the position already, so only right and bottom are added. A start
  // at 100, padding of 16 on both sides and content 200 wide give 332.
  ImVec2 max = add(inner_max, pt(f.look.inner.right, f.look.inner.bottom));
  f.splitter->SetCurrentChannel(f.draw_list, 0);
  float rounding = pt(f.look.rounding);
  f.draw_list->AddRectFilled(f.start, max, f.look.fill, rounding);
  f.draw_list->AddRect(f.start, max, f.look.border, rounding, 0, pt(1));
  f.splitter->Merge(f.draw_list);
  // Goes back to the corner and lays one item over the whole frame, so that the outer group also
  // takes in the padding.
  ImGui::SetCursorScreenPos(f.start);
  ImGui::Dummy(ImVec2(max.x - f.start.x, max.y - f.start.y));
  ImGui::EndGroup();
  return {f.start, max};
}

// Opens the first column itself, so n columns take n - 1 calls of next and one of end. With 620
// available, three columns and a gap of 10 pixels, each is (620 - 20) / 3 = 200 wide.
Columns::Columns(int count, float gap) : count_(count), gap_(pt(gap)) {
  ImVec2 start = ImGui::GetCursorScreenPos();
  x0_ = start.x;
  y0_ = start.y;
  bottom_ = start.y;
  width_ = std::max(
      0.0f, (avail_width() - gap_ * static_cast<float>(count - 1)) / static_cast<float>(count));
  begin_column();
}

void Columns::begin_column() {
  float x = x0_ + static_cast<float>(index_) * (width_ + gap_);
  ImGui::SetCursorScreenPos(ImVec2(x, y0_));
  ImGui::BeginGroup();
  push_right_edge(x + width_);
}

void Columns::end_column() {
  pop_right_edge();
  ImGui::EndGroup();
  // Keeps the lowest bottom so far, so the tallest column sets the height of the block.
  bottom_ = std::max(bottom_, ImGui::GetItemRectMax().y);
}

void Columns::next() {
  end_column();
  ++index_;
  begin_column();
}

void Columns::end() {
  end_column();
  // The columns moved the cursor about, so one item over all of them puts what follows below the
  // tallest.
  ImGui::SetCursorScreenPos(ImVec2(x0_, y0_));
  ImGui::Dummy(ImVec2(width_ * static_cast<float>(count_) + gap_ * static_cast<float>(count_ - 1),
                      bottom_ - y0_));
}

WrapRow::WrapRow() {
  ImGui::BeginGroup();
  ImVec2 start = ImGui::GetCursorScreenPos();
  x0_ = x_ = start.x;
  y_ = start.y;
  right_ = right_edge();
}

void WrapRow::place(ImVec2 size) {
  const ImVec2 gap = ImGui::GetStyle().ItemSpacing;
  // The first item stays where it is even when it is too wide, as a new line would not help. With
  // the right edge at 300 and x_ at 220, an item 100 wide wraps.
  if (!empty_ && x_ + size.x > right_) {
    x_ = x0_;
    y_ += line_height_ + gap.y;
    line_height_ = 0;
  }
  ImGui::SetCursorScreenPos(ImVec2(x_, y_));
  x_ += size.x + gap.x;
  line_height_ = std::max(line_height_, size.y);
  empty_ = false;
}

void WrapRow::end() {
  ImGui::EndGroup();
}

// The height comes from the content measured in an earlier frame, so a change in the content shows
// in the area's size one frame later.
void begin_scroll_area(const char* id, float max_height, bool stick_to_bottom) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  ImGuiID key = ImGui::GetID(id);
  float content = storage->GetFloat(key, -1.0f);
  float cap = max_height > 0 ? pt(max_height) : ImGui::GetContentRegionAvail().y;
  // Before the content was ever measured, take the cap; it settles next frame.
  float height = content < 0 ? cap : std::min(content, cap);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // Flattened for the keyboard: Tab goes on from the fields around the area
  // into its fields and back out, instead of circling inside one of them.
  ImGui::BeginChild(id, ImVec2(avail_width(), std::max(1.0f, height)), false,
                    ImGuiWindowFlags_NavFlattened);
  // The child has taken its padding by now, so windows opened inside it are not affected.
  ImGui::PopStyleVar();
  g_scrolls.push_back({id, storage, key, stick_to_bottom});
}

void end_scroll_area() {
  ScrollFrame f = g_scrolls.back();
  g_scrolls.pop_back();
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // A clipped area skips its items, which would measure it as empty.
  if (!w->SkipItems) f.storage->SetFloat(f.key, w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y);
  // Scroll and its maximum are still those the frame began with, so this
  // asks whether the view was at the end before the new lines came.
  if (f.stick && ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
  ImVec2 min = w->Pos;
  ImVec2 max = add(w->Pos, w->Size);
  ImGui::EndChild();
  hook::record_rect("scroll", f.id, min, max);
}

ImVec2 text_size(std::string_view text, float size, Face face) {
  ImFont* f = font(size, face);
  // A wrap width of 0 turns wrapping off, so only line breaks in the text start new lines.
  return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

namespace {
void draw_label(std::string_view text, float size, ImU32 colour, Face face, bool wrap) {
  ImGui::PushFont(font(size, face));
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  // Position 0 stands for the right edge of the work area, which the pushed edges narrow, so the
  // text wraps inside its card or column.
  if (wrap) ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (wrap) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  hook::record_last("label", text, 0, colour);
}
}  // namespace

void label(std::string_view text, float size, ImU32 colour, Face face) {
  draw_label(text, size, colour, face, true);
}

void label_line(std::string_view text, float size, ImU32 colour, Face face) {
  draw_label(text, size, colour, face, false);
}

}  // namespace tovask::ui
