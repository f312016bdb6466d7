/*
 * Works the settings card as a user would, by clicks and typed characters, and also by writing to
 * app.config, then compares the drawn items with the stored values. Input set in ImGui's IO takes
 * effect in the next frame, and the summary tiles are read one frame after an edit. The entries of
 * the address list can be looked up only while the list is open, so open_combo comes first.
 */
#include "ui/fonts.hpp"
#include "ui/theme.hpp"
#include "ui_support.hpp"

namespace tovask::ui::testing {
namespace {

class Settings : public Window {
 protected:
  // Items must have been drawn once before a test can click them; get throws otherwise.
  Settings() { frames(2); }
  void open_combo() {
    click(get("combo", "bind_ip_combo"));
    frame();
  }
  // A selected entry is recognised by its background: its fill is not 0.
  std::vector<std::string> selected_entries() const {
    std::vector<std::string> out;
    for (const Item& i : all("combo_item"))
      if (i.fill != 0) out.push_back(i.name);
    return out;
  }
};

TEST_F(Settings, ChoosingAnAddressReplacesTheListenAddress) {
  open_combo();
  EXPECT_EQ(names("combo_item"),
            (std::vector<std::string>{"Tüm Arayüzler (0.0.0.0)", "Yerel Makine (127.0.0.1)",
                                      "Ağ Arayüzü (192.0.2.7)"}));
  EXPECT_EQ(selected_entries(), (std::vector<std::string>{"Tüm Arayüzler (0.0.0.0)"}));

  click(get("combo_item", "Yerel Makine (127.0.0.1)"));
  EXPECT_EQ(app.config.bind_ip, "127.0.0.1");
  frame();
  EXPECT_FALSE(find("combo_item", "Yerel Makine (127.0.0.1)"));  // the list closed
  EXPECT_TRUE(find("combo_preview", "Yerel Makine (127.0.0.1)"));
  EXPECT_EQ(labels_in(get("tile", "Yayın Adresi")).back(), "ftp://127.0.0.1:21");
}

TEST_F(Settings, TypingChangesTheSettingAtOnceAndTheHeaderNextFrame) {
  app.config.bind_ip = "127.0.0.1";
  // The click gives the field the keyboard. The characters go in behind the default 21, and the
  // letter shows that the field does not filter its input.
  click(get("field", "##port"));
  ImGui::GetIO().AddInputCharactersUTF8("5ş");
  frame();
  EXPECT_EQ(app.config.port, "215ş");
  frame();
  EXPECT_EQ(labels_in(get("tile", "Yayın Adresi")).back(), "ftp://127.0.0.1:215ş");
}

TEST_F(Settings, ATypedAddressOutsideTheListSelectsNoEntry) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.9.8.7", "Ağ Arayüzü (10.9.8.7)"},
      {"0.0.0.0 ", "Ağ Arayüzü (0.0.0.0 )"},
  };
  for (auto [typed, shown] : cases) {
    SCOPED_TRACE(typed);
    app.config.bind_ip = typed;
    frame();
    EXPECT_TRUE(find("combo_preview", shown));
    open_combo();
    EXPECT_TRUE(selected_entries().empty());
    ImGui::GetIO().MousePos = ImVec2(5, 5);
    click(ImVec2(5, 5));  // outside: closes the list
  }
}

TEST_F(Settings, TheDescriptionNamesTheDefaultsWhateverIsTyped) {
  // Values other than the defaults, so the text below cannot come from the edited settings.
  app.config.bind_ip = "127.0.0.1";
  app.config.port = "2121";
  frame();
  EXPECT_TRUE(find("label", "İlk açılışta varsayılan olarak 0.0.0.0:21 ile hizmet verir."));
  EXPECT_TRUE(find("label", "Pasif FTP veri portları sabit: 50000-50020"));
}

TEST_F(Settings, FieldsFillTheCardButKeep220Points) {
  const Item& card = get("card", "settings_panel");
  for (const char* id : {"##bind_ip", "##port", "##root_dir"}) {
    const Item& field = get("field", id);
    EXPECT_FLOAT_EQ(field.min.x, card.min.x + 18) << id;
    EXPECT_FLOAT_EQ(field.max.x, card.max.x - 18) << id;
    EXPECT_FLOAT_EQ(height(field), 38) << id;
  }
  EXPECT_FLOAT_EQ(get("combo", "bind_ip_combo").max.x, card.max.x - 18);

  // The narrowest column at the smallest window still leaves more than 220;
  // a zoomed-in toolkit can make it narrower.
  set_ui_scale(3.0f);
  // Applied again after the change of scale, the same order as in the Window constructor, which
  // sets the scale back to 1 for the next test.
  apply_theme();
  resize(600);
  frames(2);
  // The minimum is 660 here, wider than the display of 600, so the field can no longer be
  // following the card.
  EXPECT_FLOAT_EQ(get("field", "##port").max.x - get("field", "##port").min.x, 220 * 3.0f);
}

}  // namespace
}  // namespace tovask::ui::testing
