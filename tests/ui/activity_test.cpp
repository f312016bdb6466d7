/*
 * Checks the activity log and the root tile as drawn. Tests push lines into the app state or
 * change its configuration, run frames, then look up the drawn items by kind and name and compare
 * colours and positions. Log cards are looked up by the line as stored in the log, so expected
 * names are taken from there and not from the pushed text.
 */
#include "ui_support.hpp"

namespace tovask::ui::testing {
namespace {

class Activity : public Window {
 protected:
  Activity() {
    resize(1800, 1000);
    frames(2);
  }
  const Item& newest_card() const { return get("log", app.log.lines().back()); }
  // A card cut by either edge counts as out of view; half a pixel is allowed at the bottom.
  bool in_view(const Item& card) const {
    const Item& area = get("scroll", "logs_scroll");
    return card.min.y >= area.min.y && card.max.y <= area.max.y + 0.5f;
  }
};

// The upload class wins over the download one: a downloaded file named "YÜKLENDİ.txt" gets the
// upload colours. "Hata değil" is no error line and falls to the default look.
TEST_F(Activity, LinesAreDrawnInTheColoursOfTheirClass) {
  struct Case {
    const char* text;
    ImU32 fill, ink, border;
  } cases[] = {
      {"HATA: Port kullanımda", IM_COL32(255, 246, 245, 255), IM_COL32(122, 52, 49, 255),
       IM_COL32(231, 187, 184, 255)},
      {"YÜKLENDİ: a.txt | 1.2.3.4:5 | 3 bayt", IM_COL32(244, 251, 246, 255),
       IM_COL32(45, 102, 66, 255), IM_COL32(194, 223, 202, 255)},
      {"İNDİRİLDİ: YÜKLENDİ.txt", IM_COL32(244, 251, 246, 255), IM_COL32(45, 102, 66, 255),
       IM_COL32(194, 223, 202, 255)},
      {"İNDİRİLDİ: b.txt | 1.2.3.4:5 | 9 bayt", IM_COL32(245, 249, 255, 255),
       IM_COL32(36, 77, 120, 255), IM_COL32(190, 210, 236, 255)},
      {"GELEN BAĞLANTI: 1.2.3.4:5", IM_COL32(248, 250, 253, 255), IM_COL32(49, 68, 92, 255),
       IM_COL32(204, 216, 229, 255)},
      {"Hata değil", IM_COL32(250, 252, 255, 255), IM_COL32(55, 69, 87, 255),
       IM_COL32(213, 223, 234, 255)},
  };
  for (const Case& c : cases) push_log(app, c.text);
  frame();
  const auto& lines = app.log.lines();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Item& card = get("log", lines[lines.size() - std::size(cases) + i]);
    EXPECT_EQ(card.fill, cases[i].fill) << cases[i].text;
    EXPECT_EQ(card.text, cases[i].ink) << cases[i].text;
    EXPECT_EQ(card.border, cases[i].border) << cases[i].text;
  }
}

TEST_F(Activity, AFullLogDropsItsOldestCard) {
  const std::string first = app.log.lines().front();
  // The log's size ends the loop, not i, because the log is not empty at the start.
  for (int i = 0; app.log.size() < LOG_CAPACITY; ++i) push_log(app, "satır " + std::to_string(i));
  frame();
  EXPECT_EQ(all("log").size(), LOG_CAPACITY);
  EXPECT_TRUE(find("log", first));

  push_log(app, "satır 501");
  frame();
  EXPECT_EQ(all("log").size(), LOG_CAPACITY);
  EXPECT_FALSE(find("log", first));
  EXPECT_EQ(all("log").back().name, app.log.lines().back());
}

TEST_F(Activity, TheListFollowsNewLinesOnlyWhileAtTheEnd) {
  // Eighty cards overflow the list's height of 620, so being at the end and being scrolled up are
  // distinct states.
  for (int i = 0; i < 80; ++i) push_log(app, "satır " + std::to_string(i));
  frames(3);
  const Item& area = get("scroll", "logs_scroll");
  EXPECT_FLOAT_EQ(height(area), 620);
  EXPECT_TRUE(in_view(newest_card()));

  push_log(app, "yeni satır");
  frames(2);
  EXPECT_TRUE(in_view(newest_card()));

  // Scrolled up, the view stays where the user left it.
  wheel(centre(get("scroll", "logs_scroll")), 5);
  frame();
  const float top_before = get("log", app.log.lines()[60]).min.y;
  push_log(app, "görünmeyen satır");
  frames(2);
  EXPECT_FALSE(in_view(newest_card()));
  EXPECT_FLOAT_EQ(get("log", app.log.lines()[60]).min.y, top_before);

  // Back at the end, it follows again.
  wheel(centre(get("scroll", "logs_scroll")), -1000);
  frames(2);
  push_log(app, "son satır");
  frames(2);
  EXPECT_TRUE(in_view(newest_card()));
}

TEST_F(Activity, TheRootTileShowsTheFolderName) {
  // A trailing separator does not matter, but a bare drive has no folder name, so the tile shows
  // the path itself.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Tovask", "Tovask"}, {"C:\\Tovask\\", "Tovask"}, {"C:\\", "C:\\"}};
  for (auto [root, shown] : cases) {
    app.config.root_dir = root;
    frame();
    EXPECT_EQ(labels_in(get("tile", "Kök")).back(), shown) << root;
  }
}

}  // namespace
}  // namespace tovask::ui::testing
