/*
 * Draws the whole page anew on every frame. draw_main_window first derives a FrameValues from the
 * state, then opens one window over the viewport and stacks the header, section and sessions cards
 * in a scrolling child; the footer link follows as a window of its own. The width in points picks
 * the arrangement: the header changes at 980 and 1320, the sections at 1200 and 1680. Panels edit
 * AppState while they draw, whereas the derived values stay as they were at the start of the
 * frame, so an edit reaches them on the next one.
 */
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "app/build_settings.hpp"
#include "base/constants.hpp"
#include "net/listen_addresses.hpp"
#include "platform/defaults.hpp"
#include "platform/open_url.hpp"
#include "platform/paths.hpp"
#include "platform/unicode.hpp"
#include "ui/panels.hpp"
#include "ui/test_hook.hpp"
#include "ui/widgets.hpp"

namespace tovask::ui {

namespace {

struct BadgeColours {
  std::uint32_t fill, text;
};

BadgeColours badge_colours(ServerStatus s) {
  switch (s) {
    case ServerStatus::Starting:
      return {0xF8DBA4, 0x754915};
    case ServerStatus::Running:
      return {0xC2E9CD, 0x226037};
    case ServerStatus::Stopped:
      return {0xC6D8E8, 0x224D6C};
    case ServerStatus::Error:
      return {0xF1C4BD, 0x7D2922};
  }
  // Reached only by a value outside the four cases, which then looks like Stopped.
  return {0xC6D8E8, 0x224D6C};
}

// The border is the text colour at 35% opacity: 255 * 0.35 + 0.5 is cut to an alpha of 89.
PillLook badge_look(ServerStatus s) {
  BadgeColours c = badge_colours(s);
  return {rgb(c.fill), faded(c.text, 0.35f), rgb(c.text), margin(14, 8), 15};
}

// The group turns both labels into one ImGui item, so title_and_badge can read their joint height
// from GetItemRectSize.
void title_block() {
  ImGui::BeginGroup();
  label(APP_TITLE, 30, rgb(0x1C2736), Face::Bold);
  label(fmt::format("{} sunucu yönetimi", platform::PLATFORM_NAME), 16, rgb(0x687483));
  ImGui::EndGroup();
}

// Below 980 points the badge goes under the title. Otherwise both share a row and the badge ends
// at the right edge, centred on the taller of the two: with a title 60 pixels high and a badge of
// 30, it starts 15 pixels below the top.
void title_and_badge(const AppState& app, float W) {
  const char* text = status_badge_text(app.status);
  const PillLook look = badge_look(app.status);
  if (W < 980) {
    title_block();
    space(10);
    pill(text, look);
    return;
  }
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float right = right_edge();
  title_block();
  const float title_height = ImGui::GetItemRectSize().y;
  const ImVec2 badge = pill_size(text, look);
  const float height = std::max(title_height, badge.y);
  ImGui::SetCursorScreenPos(ImVec2(right - badge.x, p.y + (height - badge.y) / 2));
  pill(text, look);
  // Placing the badge by hand leaves the cursor beside it. Going back to the start and submitting
  // one Dummy over the full row makes the next item start below the taller part.
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(right - p.x, height));
}

void status_and_tiles(const AppState& app, const FrameValues& v) {
  label(app.status_text, 17, rgb(0x3F4B5B));
  space(14);
  WrapRow row;
  summary_tile(row, "Yayın Adresi", v.access_address, rgb(0xD0DCEA));
  summary_tile(row, "Aktif Kullanıcı", std::to_string(v.active_users), rgb(0xD1DDEA));
  summary_tile(row, "Ana Klasör", v.root_text, rgb(0xD1DDEA));
  row.end();
}

// From 1320 points on, the control panel stands beside the status and tiles instead of below them.
// The rectangle is recorded last because the card's size is known only once its content is drawn.
void header_card(AppState& app, const FrameValues& v) {
  begin_card({rgb(0xCEDCEB), rgb(0xFFFFFF), {22, 22, 20, 20}, 24});
  title_and_badge(app, v.width);
  space(14);
  if (v.width < 1320) {
    status_and_tiles(app, v);
    space(14);
    control_panel(app);
  } else {
    Columns columns(2, 12);
    status_and_tiles(app, v);
    columns.next();
    control_panel(app);
    columns.end();
  }
  Rect r = end_card();
  hook::record_rect("card", "header", r.min, r.max);
}

// The panels are submitted in the same order in all three layouts; only the column breaks differ.
// In the middle layout, settings and users share the left column.
void section_cards(AppState& app, const FrameValues& v) {
  if (v.width < 1200) {
    settings_panel(app);
    space(12);
    users_panel(app);
    space(12);
    activity_panel(app, v.access_address, v.active_users, v.root_text);
  } else if (v.width < 1680) {
    Columns columns(2, 12);
    settings_panel(app);
    space(12);
    users_panel(app);
    columns.next();
    activity_panel(app, v.access_address, v.active_users, v.root_text);
    columns.end();
  } else {
    Columns columns(3, 12);
    settings_panel(app);
    columns.next();
    users_panel(app);
    columns.next();
    activity_panel(app, v.access_address, v.active_users, v.root_text);
    columns.end();
  }
}

}  // namespace

// Works on trimmed copies, so the fields keep what the user typed: a port of " 2121 " appears as
// 2121 in the address and stays unchanged in the config. The port is handled as text, and an empty
// one leaves the address ending in a colon.
FrameValues frame_values(const AppState& app, float width) {
  FrameValues v;
  v.width = width;
  v.active_users =
      static_cast<std::size_t>(std::count_if(app.config.users.begin(), app.config.users.end(),
                                             [](const UserRow& u) { return u.enabled; }));
  v.access_address = fmt::format("ftp://{}:{}", display_host(app.config.bind_ip),
                                 platform::trim_white_space(app.config.port));
  v.root_text = std::string(platform::trim_white_space(app.config.root_dir));
  return v;
}

// The path style is fixed to Windows whatever the platform, so a backslash separates here too:
// C:\srv\files gives files.
std::string root_folder_name(std::string_view root_text) {
  std::string_view name = platform::file_name(platform::PathStyle::Windows, root_text);
  return std::string(name.empty() ? root_text : name);
}

void draw_main_window(AppState& app) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The viewport is measured in pixels and the breakpoints in points. At a scale of 1.5, 1800
  // pixels are 1200 points, just enough for two section columns.
  const FrameValues v = frame_values(app, vp->Size.x / ui_scale());

  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pt(8, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, PAGE_FILL);
  // NoBringToFrontOnFocus keeps a click on the page from raising it over the footer link. The
  // mouse wheel is left to the main_scroll child.
  ImGui::Begin("tovask_page", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse);
  // Begin has already taken these values; popping them here keeps them from leaking into the child
  // and any popups opened later.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);

  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // Flattened, as the inner scroll areas are, so that Tab crosses the cards.
  ImGui::BeginChild("main_scroll", ImGui::GetContentRegionAvail(), false,
                    ImGuiWindowFlags_NavFlattened);
  ImGui::PopStyleVar();
  ImGui::PushItemWidth(pt(TEXT_FIELD_WIDTH));  // for fields without a width of their own
  space(4);
  header_card(app, v);
  space(14);
  section_cards(app, v);
  space(12);
  sessions_panel(app);
  // Room below the last card for the footer link, which floats over the
  // page: scrolled to the end, no row of the sessions card lies under it.
  space(14 + 7 + 7 + 12);
  // Completes the reserve begun above with the height of the link's text. In that sum, 14 is the
  // link's distance from the window's bottom, 7 and 7 are its card's vertical margins, and 12 is a
  // gap. Changes to those numbers in tovask_footer_link belong here as well.
  ImGui::Dummy(ImVec2(0, text_size(build_settings::website_host, 14, Face::Bold).y));
  ImGui::PopItemWidth();
  // ImGui requires EndChild and End whatever BeginChild and Begin returned, so neither depends on
  // a condition.
  ImGui::EndChild();
  ImGui::End();
  tovask_footer_link();
}

// The pivot (1, 1) pins the window's bottom right corner 18 points from the right and 14 from the
// bottom of the viewport. As the window resizes itself to the card, a longer host name extends it
// to the left.
void tovask_footer_link() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x - pt(18), vp->Pos.y + vp->Size.y - pt(14)),
                          ImGuiCond_Always, ImVec2(1, 1));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));  // exactly the card
  ImGui::Begin("tovask_footer_link", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                   ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar(3);

  const std::string host = build_settings::website_host;
  begin_card({rgb(0xD0DBE6), rgb(0xFFFFFF), margin(12, 7), 12});
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 size = text_size(host, 14, Face::Bold);
  // Middle click is the browser's open-in-background gesture; the browser
  // decides about tabs, so both open the same address.
  const bool clicked = ImGui::InvisibleButton(
      "link", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle);
  // The invisible button only reserves the area and takes the clicks. The text is painted over it
  // at p, which was read before the button moved the cursor.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* f = font(14, Face::Bold);
  dl->AddText(f, f->FontSize, p, LINK_COLOUR, host.c_str());
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl->AddLine(ImVec2(p.x, p.y + size.y), ImVec2(p.x + size.x, p.y + size.y), LINK_COLOUR, pt(1));
  }
  // Reads the rectangle of the last item, so it has to run while that is still the button. The
  // draw list calls above submit no items.
  hook::record_last("link", host, 0, LINK_COLOUR);
  end_card();
  if (clicked) platform::open_url("https://" + host);
  ImGui::End();
}

}  // namespace tovask::ui
