#include <imgui.h>

#include <cmath>
#include <cstdint>

#include "app/live_text.hpp"
#include "ui/panels.hpp"
#include "ui/test_hook.hpp"
#include "ui/widgets.hpp"

namespace tovask::ui {

namespace {

using ftp::engine::SessionView;
using ftp::engine::TransferView;

constexpr ImU32 kInk = rgb(0x1F2834);
constexpr ImU32 kMuted = rgb(0x687483);
constexpr ImU32 kTrack = rgb(0xE6EDF5);
constexpr ImU32 kBar = rgb(0x005FB8);
constexpr float kRowText = 15;
constexpr float kBarHeight = 8;

// `text` cut at a character boundary with an ellipsis so that it takes at
// most `width` pixels: a long name never widens the card.
std::string fitted(const std::string& text, float size, Face face, float width) {
  if (text_size(text, size, face).x <= width) return text;
  std::string cut = text;
  while (!cut.empty()) {
    do {
      cut.pop_back();
    } while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80);
    if (!cut.empty()) cut.pop_back();  // the lead byte of the character cut in two above
    std::string candidate = cut + "…";
    if (text_size(candidate, size, face).x <= width) return candidate;
  }
  return "…";
}

// One line of texts that each start at their share of the row's width.
void columns_line(const std::vector<std::pair<std::string, float>>& cells, float width,
                  Face first_face) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const float start = origin.x + cells[i].second * width;
    const float end =
        i + 1 < cells.size() ? origin.x + cells[i + 1].second * width : origin.x + width;
    if (i > 0) {
      ImGui::SameLine();
      ImGui::SetCursorScreenPos(ImVec2(start, origin.y));
    }
    const Face face = i == 0 ? first_face : Face::Regular;
    label_line(fitted(cells[i].first, kRowText, face, end - start - pt(12)), kRowText,
               i == 0 ? kInk : kMuted, face);
  }
}

// A bar filled to `fraction`, or a moving block when the total is unknown.
void progress_bar(const std::string& name, std::optional<float> fraction) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 size(avail_width(), pt(kBarHeight));
  ImGui::Dummy(size);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(p.x + size.x, p.y + size.y);
  dl->AddRectFilled(p, max, kTrack, size.y / 2);
  ImVec2 fill_min = p, fill_max = p;
  if (fraction) {
    fill_max = ImVec2(p.x + size.x * *fraction, max.y);
  } else {
    // A quarter of the track sweeping across once a second and a half.
    const float phase = static_cast<float>(std::fmod(ImGui::GetTime() / 1.5, 1.0));
    fill_min.x = p.x + (size.x * 1.25f) * phase - size.x * 0.25f;
    fill_max = ImVec2(fill_min.x + size.x * 0.25f, max.y);
    fill_min.x = std::max(fill_min.x, p.x);
    fill_max.x = std::min(fill_max.x, max.x);
  }
  if (fill_max.x > fill_min.x) dl->AddRectFilled(fill_min, fill_max, kBar, size.y / 2);
  hook::record_rect("progress", name, p, max, kTrack);
  hook::record_rect("progress_fill", name, fill_min, fill_max, kBar);
}

void transfer_row(const TransferView& t, const AppState& app, float width) {
  const std::string title = transfer_title(t);
  columns_line({{title, 0.0f},
                {transfer_amount(t), 0.5f},
                {rate_text(app.rates.rate(t, app.sessions_taken)), 0.8f}},
               width, Face::Regular);
  std::optional<float> fraction;
  if (t.total) fraction = done_fraction(t.bytes, *t.total);
  progress_bar(title, fraction);
}

void session_row(AppState& app, const SessionView& s) {
  ImGui::PushID(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(s.id)));
  const char* kCut = "Bağlantıyı Kes";
  const float button = button_size(kCut, SECONDARY_BUTTON).x;
  const float width = avail_width() - button - pt(12);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The texts centred on the button's height.
  const float text_height = text_size("Ag", kRowText).y;
  ImGui::SetCursorScreenPos(ImVec2(
      origin.x, origin.y + std::max(0.0f, (pt(SECONDARY_BUTTON.min_height) - text_height) / 2)));
  columns_line({{session_user_text(s), 0.0f},
                {s.address, 0.3f},
                {elapsed_text(app.sessions_taken - s.connected), 0.55f},
                {session_state_text(s), 0.7f}},
               width, Face::Bold);
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(origin.x + width + pt(12), origin.y));
  if (secondary_button(kCut)) app.live->cut_off(s.id);
  const float full = avail_width();
  ImGui::Indent(pt(18));
  for (const TransferView& t : s.transfers) transfer_row(t, app, full - pt(18));
  ImGui::Unindent(pt(18));
  ImGui::PopID();
}

}  // namespace

void sessions_panel(AppState& app) {
  begin_section_card("Bağlı Oturumlar", "Şu anda bağlı istemciler ve süren aktarımlar.");
  // As wide as the page, whatever the rows hold.
  ImGui::Dummy(ImVec2(avail_width(), 0));
  if (app.sessions.empty()) label("Bağlı oturum yok.", kRowText, kMuted);
  for (std::size_t i = 0; i < app.sessions.size(); ++i) {
    if (i > 0) space(4);
    session_row(app, app.sessions[i]);
  }
  end_section_card("sessions_panel");
}

}  // namespace tovask::ui
