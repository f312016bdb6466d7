/*
 * Draws the list of users as editable cards whose fields write straight into app.config.users. The
 * list changes size at two points only: count_row may append a row before the cards are drawn, and
 * users_panel erases one after the loop. In between, each card holds a reference into the vector,
 * so nothing may add or remove rows there. A click on a card's delete button only notes its index
 * in pending.
 */
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <optional>

#include "ui/panels.hpp"
#include "ui/test_hook.hpp"
#include "ui/widgets.hpp"

namespace tovask::ui {

namespace {

constexpr ButtonLook DELETE_BUTTON = {14, rgb(0xA32E2D), rgb(0xFFF7F6), rgb(0xE8C1BF), 12, 34};
constexpr PillLook ACTIVE_CHIP = {rgb(0xEEF8F2), rgb(0xB8D9C2), rgb(0x2A6D45), margin(10, 6), 13};
constexpr PillLook PASSIVE_CHIP = {rgb(0xF3F6F9), rgb(0xCAD6E3), rgb(0x566578), margin(10, 6), 13};

// n is the number of rows after the addition: user2 follows the default user.
void add_user(std::vector<UserRow>& users) {
  const std::string name = fmt::format("user{}", users.size() + 1);
  users.push_back({name, "", name, true});
}

// The count is formatted before the button is handled, so a new user's card appears in the frame
// of the click and the number follows in the next. Label and button are centred on the taller one:
// at heights of 20 and 34 pixels the label starts 7 lower.
void count_row(AppState& app) {
  const std::string count = fmt::format("{} kullanıcı tanımlı", app.config.users.size());
  const char* add_text = "+ Kullanıcı Ekle";
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float right = right_edge();
  const ImVec2 ls = text_size(count, 15);
  const ImVec2 bs = button_size(add_text, SECONDARY_BUTTON);
  const float h = std::max(ls.y, bs.y);
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + (h - ls.y) / 2));
  label_line(count, 15, rgb(0x697481));
  ImGui::SetCursorScreenPos(ImVec2(right - bs.x, p.y + (h - bs.y) / 2));
  if (secondary_button(add_text)) add_user(app.config.users);
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(right - p.x, h));
}

// Button and chip are measured first, because the labels on the left may use only what those two
// leave. At scale 1, with p.x 0, right 400, widths of 50 and 70 and a gap of 12, the labels end at
// 400 - 50 - 70 - 24 = 256. With right at 200 that would be 56, so the minimum of 120 applies.
void card_header(const UserRow& row, std::size_t index, std::optional<std::size_t>& pending) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float right = right_edge();
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const char* chip_text = row.enabled ? "Aktif" : "Pasif";
  const PillLook& chip = row.enabled ? ACTIVE_CHIP : PASSIVE_CHIP;
  const ImVec2 bs = button_size("Sil", DELETE_BUTTON);
  const ImVec2 cs = pill_size(chip_text, chip);

  // In a narrow column the description wraps instead of running under the chip.
  push_right_edge(std::max(p.x + pt(120), right - bs.x - cs.x - 2 * gap));
  ImGui::BeginGroup();
  label(fmt::format("Kullanıcı {}", index + 1), 19, rgb(0x1E2B3C), Face::Bold);
  label("Bağlanma bilgilerini ve erişim klasörünü düzenle.", 14, rgb(0x6E7884));
  ImGui::EndGroup();
  pop_right_edge();
  // Height of the whole group, including the lines the description wrapped onto.
  const float labels_h = ImGui::GetItemRectSize().y;

  const float h = std::max({labels_h, bs.y, cs.y});
  ImGui::SetCursorScreenPos(ImVec2(right - bs.x, p.y + (h - bs.y) / 2));
  // A later click in the same frame replaces an earlier one.
  if (styled_button("Sil", DELETE_BUTTON)) pending = index;
  ImGui::SetCursorScreenPos(ImVec2(right - bs.x - gap - cs.x, p.y + (h - cs.y) / 2));
  pill(chip_text, chip);
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(right - p.x, h));
}

void enabled_row(UserRow& row) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::PushFont(font(SMALL_SIZE));
  // A compact box: the theme's rounding would turn it into a circle.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, pt(3, 3));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, pt(4));
  // Must be read after the font and padding are pushed, as the frame height is the font size plus
  // twice the vertical padding.
  const float box = ImGui::GetFrameHeight();
  const ImVec2 ls = text_size("Aktif Kullanıcı", 15, Face::Bold);
  // The row is as tall as an interactive widget of the theme.
  const float h = std::max({box, ls.y, pt(INTERACT_HEIGHT)});
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + (h - box) / 2));
  ImGui::Checkbox("##enabled", &row.enabled);
  state_border();
  hook::record_last("check", "enabled");
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  ImGui::SetCursorScreenPos(
      ImVec2(p.x + box + ImGui::GetStyle().ItemSpacing.x, p.y + (h - ls.y) / 2));
  field_label("Aktif Kullanıcı");
  // One Dummy over box, gap and label makes the row a single item of height h, whatever the cursor
  // moves above left behind.
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(box + ImGui::GetStyle().ItemSpacing.x + ls.x, h));
}

// The field ids are the same in every card; they stay distinct only through the PushID around this
// call in users_panel.
void user_card(UserRow& row, std::size_t index, std::optional<std::size_t>& pending) {
  begin_card({rgb(0xDDE4EC), rgb(0xFFFFFF), margin(14), 18});
  card_header(row, index, pending);
  space(10);
  enabled_row(row);
  space(8);
  const float w = field_width();
  field_label("Kullanıcı Adı");
  text_field("##username", row.username, w);
  space(8);
  field_label("Şifre");
  text_field("##password", row.password, w, true);
  space(8);
  field_label("Erişim Klasörü");
  text_field("##folder", row.folder, w);
  Rect r = end_card();
  hook::record_rect("card", fmt::format("user/{}", index + 1), r.min, r.max);
}

}  // namespace

void users_panel(AppState& app) {
  begin_section_card("Kullanıcılar",
                     "Her kullanıcı için ana klasör altında ayrı erişim klasörü tanımlanır.");
  count_row(app);
  space(10);
  std::vector<UserRow>& users = app.config.users;
  // Erasing inside the loop would shift the later rows under the index and make it skip one.
  std::optional<std::size_t> pending;
  begin_scroll_area("users_scroll", 620, false);
  for (std::size_t i = 0; i < users.size(); ++i) {
    // Ids go by position, so after a removal each later card takes over the id of the one before
    // it.
    ImGui::PushID(static_cast<int>(i));
    user_card(users[i], i, pending);
    ImGui::PopID();
    space(10);
  }
  end_scroll_area();
  // Removed only now, so the card is drawn one last time in the frame of the click.
  if (pending) users.erase(users.begin() + static_cast<std::ptrdiff_t>(*pending));
  end_section_card("users_panel");
}

}  // namespace tovask::ui
