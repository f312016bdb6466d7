/*
 * Draws the live activity card: three info tiles in a wrapping row, then a scroll area with one
 * small card for each log line. A line is measured with its font, reserved as a layout item, and
 * painted into the draw list only when it is in view. Lines out of view still take up their
 * height, which keeps the scroll range right.
 */
#include <imgui.h>

#include <cfloat>

#include "ui/panels.hpp"
#include "ui/test_hook.hpp"
#include "ui/widgets.hpp"

namespace tovask::ui {

namespace {

ImU32 colour(Rgb c) {
  return IM_COL32(c.r, c.g, c.b, 255);
}

// A card measured before it is drawn: up to 500 of them every frame, so no
// channel splitting, and nothing but layout for those scrolled out of view.
void log_line(const std::string& line) {
  const LineColours& c = line_colours(classify_line(line));
  ImFont* f = font(MONO_SIZE, Face::Mono);
  const float inner = pt(12);
  // ImGui takes a wrap width of 0 or less as no wrapping, so a very narrow panel must still give a
  // positive one.
  const float wrap = std::max(1.0f, avail_width() - 2 * inner);
  const char* begin = line.data();
  const char* end = begin + line.size();
  const ImVec2 ts = f->CalcTextSizeA(f->FontSize, FLT_MAX, wrap, begin, end);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // At scale 1 a text of 100 by 20 gets a card of 124 by 44.
  const ImVec2 size(ts.x + 2 * inner, ts.y + 2 * inner);
  // IsItemVisible asks about the last item, so no other item may come between.
  ImGui::Dummy(size);
  const ImVec2 max(p.x + size.x, p.y + size.y);
  if (ImGui::IsItemVisible()) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, max, colour(c.fill), pt(14));
    dl->AddRect(p, max, colour(c.border), pt(14), 0, pt(1));
    dl->AddText(f, f->FontSize, ImVec2(p.x + inner, p.y + inner), colour(c.text), begin, end, wrap);
  }
  hook::record_rect("log", line, p, max, colour(c.fill), colour(c.text), colour(c.border));
}

}  // namespace

void activity_panel(AppState& app, const std::string& access_address, std::size_t active_users,
                    const std::string& root_text) {
  SectionLook look;
  look.rounding = 22;
  look.heading_size = 25;
  look.heading_colour = rgb(0x1C2736);
  look.description_colour = rgb(0x6A7685);
  begin_section_card("Canlı Aktivite",
                     "Bağlantılar, yüklemeler ve indirmeler anlık olarak burada görünür.", look);
  WrapRow row;
  info_tile(row, "Adres", access_address);
  info_tile(row, "Kullanıcı", std::to_string(active_users));
  info_tile(row, "Kök", root_folder_name(root_text));
  row.end();
  space(14);
  // The height is a cap in points; a shorter log gets a shorter area.
  begin_scroll_area("logs_scroll", 620, true);
  for (const std::string& line : app.log.lines()) {
    log_line(line);
    space(8);
  }
  end_scroll_area();
  end_section_card("activity_panel");
}

}  // namespace tovask::ui
