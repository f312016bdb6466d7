/*
 * Draws the control card, whose buttons act on the server at once, within the frame that reports
 * the click. The row has to end before the card does, since its group lies inside the card's.
 */
#include <imgui.h>

#include "app/lifecycle.hpp"
#include "net/listen_addresses.hpp"
#include "ui/panels.hpp"
#include "ui/widgets.hpp"

namespace tovask::ui {

namespace {

constexpr ButtonLook APPLY_BUTTON = {15.5f, rgb(0xFFFFFF), rgb(0x005FB8), rgb(0x004E97), 14, 40};
constexpr ButtonLook STOP_BUTTON = {15.5f, rgb(0xA32E2D), rgb(0xFFF6F5), rgb(0xE7B8B7), 14, 40};
constexpr ButtonLook REFRESH_BUTTON = {15, rgb(0x313C4C), rgb(0xFFFFFF), rgb(0xD0DBE6), 14, 40};

// The place comes first because it moves the cursor, to a new line if need be, and for that it
// needs the size before the button is drawn.
bool row_button(WrapRow& row, const char* text, const ButtonLook& look) {
  row.place(button_size(text, look));
  return styled_button(text, look);
}

}  // namespace

void control_panel(AppState& app) {
  begin_section_card("Kontrol Paneli", "Sunucuyu buradan başlat, durdur veya yeniden uygula.");
  WrapRow row;
  // Runs before app.server is tested below, so the next button already fits the outcome.
  if (row_button(row, "Uygula ve Yeniden Başlat", APPLY_BUTTON)) apply_and_restart(app);
  // Whether a server thread exists decides, not the status: a server that
  // reported an error still has to be stopped.
  if (app.server) {
    if (row_button(row, "Durdur", STOP_BUTTON)) stop_server(app);
  } else {
    if (row_button(row, "Başlat", SECONDARY_BUTTON)) apply_and_restart(app);
  }
  if (row_button(row, "Arayüzleri Yenile", REFRESH_BUTTON)) {
    app.interfaces = discover_listen_addresses();
    push_log(app, "Dinleme adresleri yeniden tarandı.");
  }
  row.end();
  end_section_card("control_panel");
}

}  // namespace tovask::ui
