/*
 * Edits the server's address, port and root folder directly in app.config, with no separate apply
 * step in the panel. The address can be set in two ways, from the list of interfaces or as free
 * text, and both write the same bind_ip string. An address typed by hand therefore need not match
 * any entry of the list.
 */
#include <fmt/format.h>
#include <imgui.h>

#include "base/constants.hpp"
#include "net/listen_addresses.hpp"
#include "ui/panels.hpp"
#include "ui/test_hook.hpp"
#include "ui/widgets.hpp"

namespace tovask::ui {

namespace {

void bind_ip_combo(AppState& app, float width) {
  std::string& bind_ip = app.config.bind_ip;
  // Built before the list is handled, so a new choice shows in the closed box from the next frame
  // on.
  const std::string preview = interface_label(bind_ip);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();

  ImGui::PushFont(font(BODY_SIZE));
  // ImGui makes a frame as tall as the font plus twice this padding. At scale 1 a 16-pixel font
  // gets (38 - 16) / 2 = 11 pixels above and below; a font taller than the target gets none.
  const float pad_y = std::max(0.0f, (pt(INTERACT_HEIGHT) - ImGui::GetFontSize()) / 2);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pt(10), pad_y));
  // A drop-down list is filled like a plain button, arrow included.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, WEAK_FILL);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, WEAK_FILL_HOVERED);
  ImGui::PushStyleColor(ImGuiCol_Button, WEAK_FILL);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, WEAK_FILL_HOVERED);
  ImGui::SetNextItemWidth(width);
  const bool open = ImGui::BeginCombo("##bind_ip_combo", preview.c_str());
  // Popped before the entries are drawn, so they use the theme's colours and padding. The font
  // stays until the end and applies to them too.
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar();
  const ImVec2 max(p.x + width, p.y + pt(INTERACT_HEIGHT));
  // The frame is the last item only while the list is closed.
  const bool hovered = !open && ImGui::IsItemHovered();
  hook::record_rect("combo", "bind_ip_combo", p, max);
  hook::record_rect("combo_preview", preview, p, max);
  if (open || hovered)
    dl->AddRect(p, max, open ? FIELD_BORDER_ACTIVE : FIELD_BORDER_HOVERED,
                ImGui::GetStyle().FrameRounding, 0, pt(1));

  if (open) {
    for (std::size_t i = 0; i < app.interfaces.size(); ++i) {
      const std::string& address = app.interfaces[i].address;
      const bool selected = address == bind_ip;
      const std::string text = interface_label(address);
      // The index keeps entries with equal labels apart, since ImGui derives their ids from the
      // text.
      ImGui::PushID(static_cast<int>(i));
      // The theme fills a selected entry with SELECTION_FILL, which needs the light text.
      if (selected) ImGui::PushStyleColor(ImGuiCol_Text, SELECTION_TEXT);
      const bool clicked = ImGui::Selectable(text.c_str(), selected);
      if (selected) ImGui::PopStyleColor();
      hook::record_last("combo_item", text, selected ? SELECTION_FILL : 0);
      ImGui::PopID();
      // Choosing the entry that is already selected changes nothing.
      if (clicked && !selected) bind_ip = address;
    }
    // ImGui allows EndCombo only after a BeginCombo that returned true.
    ImGui::EndCombo();
  }
  ImGui::PopFont();
}

}  // namespace

void settings_panel(AppState& app) {
  begin_section_card("Sunucu Ayarları",
                     fmt::format("İlk açılışta varsayılan olarak {}:{} ile hizmet verir.",
                                 DEFAULT_BIND_IP, DEFAULT_PORT));
  const float w = field_width();
  field_label("Arayüz Seç");
  bind_ip_combo(app, w);
  space(10);
  field_label("Elle IP / Arayüz");
  text_field("##bind_ip", app.config.bind_ip, w);
  space(10);
  field_label("Port");
  text_field("##port", app.config.port, w);
  space(10);
  field_label("Ana Klasör");
  text_field("##root_dir", app.config.root_dir, w);
  space(10);
  hint_label("0.0.0.0 seçilirse uygulama tüm ağ arayüzlerinde yayın yapar.");
  hint_label(
      fmt::format("Pasif FTP veri portları sabit: {}-{}", PASSIVE_PORT_FIRST, PASSIVE_PORT_LAST));
  end_section_card("settings_panel");
}

}  // namespace tovask::ui
