/*
 * Draws the main window at chosen sizes and checks how the page arranges itself, from the
 * rectangles of the cards, tiles and labels that were recorded. A test sets a display size or
 * edits app.config, draws some frames so the layout settles, then looks items up by kind and name.
 * The references it gets point into the recorder's list, which each new frame empties, so they are
 * compared before the next frame is drawn. The last test needs no window and calls
 * root_folder_name directly.
 */
#include "app/build_settings.hpp"
#include "ui/panels.hpp"
#include "ui_support.hpp"

namespace tovask::ui::testing {
namespace {

// Adds nothing to Window; it gives these tests their suite name, and each test starts with a fresh
// window and state.
class Layout : public Window {};

// One display width and the arrangement expected at it. three_columns is looked at only when
// sections_stacked is false.
struct Arrangement {
  float width;
  bool title_stacked;      // W < 980
  bool sections_stacked;   // W < 1200
  bool three_columns;      // W >= 1680
  bool status_one_column;  // W < 1320
};

TEST_F(Layout, FollowsTheWidthThresholds) {
  // Each threshold is tried from both sides: 979 still stacks the title and 980 does not, and
  // 1199/1200, 1319/1320 and 1679/1680 work the same way. 2400 shows that nothing changes further
  // up.
  const Arrangement cases[] = {
      {979, true, true, false, true},     {980, false, true, false, true},
      {1199, false, true, false, true},   {1200, false, false, false, true},
      {1319, false, false, false, true},  {1320, false, false, false, false},
      {1679, false, false, false, false}, {1680, false, false, true, false},
      {2400, false, false, true, false},
  };
  for (const Arrangement& c : cases) {
    // Puts the width into every failure message, since all rows run through the same expectations.
    SCOPED_TRACE(c.width);
    resize(c.width);
    frames(3);
    const Item& title = get("label", "Tovask FTP Server v0.1.0");
    const Item& badge = get("pill", "Durdu");
    // Stacked means the badge begins under the title at the same left edge. Otherwise it shares
    // the title's line, beginning above the title's bottom and to the right of its end.
    if (c.title_stacked) {
      EXPECT_GT(badge.min.y, title.max.y);
      EXPECT_FLOAT_EQ(badge.min.x, title.min.x);
    } else {
      EXPECT_LT(badge.min.y, title.max.y);
      EXPECT_GT(badge.min.x, title.max.x);
    }

    const Item& settings = get("card", "settings_panel");
    const Item& users = get("card", "users_panel");
    const Item& activity = get("card", "activity_panel");
    // One column puts the three cards under each other. Two columns keep users under settings,
    // with activity to the right and level with settings. Three columns put all of them side by
    // side with one common top.
    if (c.sections_stacked) {
      EXPECT_GT(users.min.y, settings.max.y);
      EXPECT_GT(activity.min.y, users.max.y);
      EXPECT_FLOAT_EQ(activity.min.x, settings.min.x);
    } else if (!c.three_columns) {
      EXPECT_GT(users.min.y, settings.max.y);
      EXPECT_FLOAT_EQ(users.min.x, settings.min.x);
      EXPECT_GT(activity.min.x, settings.max.x);
      EXPECT_FLOAT_EQ(activity.min.y, settings.min.y);
    } else {
      EXPECT_GT(users.min.x, settings.max.x);
      EXPECT_GT(activity.min.x, users.max.x);
      EXPECT_FLOAT_EQ(users.min.y, settings.min.y);
      EXPECT_FLOAT_EQ(activity.min.y, settings.min.y);
    }

    // The status label is looked up by its current text, so the lookup holds whatever the state
    // says.
    const Item& status = get("label", app.status_text);
    const Item& control = get("card", "control_panel");
    const Item& tile = get("tile", "Yayın Adresi");
    if (c.status_one_column) {
      EXPECT_GT(control.min.y, tile.max.y);
    } else {
      EXPECT_GT(control.min.x, status.max.x);
      EXPECT_FLOAT_EQ(control.min.y, status.min.y);
    }
  }
}

TEST_F(Layout, ColumnsShareTheWidthWithTwelvePointGaps) {
  resize(1800, 1400);  // the whole page in view: no scroll bar takes from the width
  frames(3);
  const Item& settings = get("card", "settings_panel");
  const Item& users = get("card", "users_panel");
  const Item& activity = get("card", "activity_panel");
  // Equal steps between left edges mean equal columns. At 1800 the cards span 8 to 1792, which is
  // 1784; less two gaps of 12, that leaves 1760, or about 586.7 for each.
  EXPECT_FLOAT_EQ(users.min.x - settings.min.x, activity.min.x - users.min.x);
  // Fields fill the settings card, so it is exactly as wide as its column.
  EXPECT_NEAR(users.min.x - settings.max.x, 12, 1);
  // The page margin of 8 on both sides.
  EXPECT_FLOAT_EQ(settings.min.x, 8);
  EXPECT_FLOAT_EQ(activity.max.x, 1800 - 8);
}

TEST_F(Layout, SummaryTilesShowTheEditedSettings) {
  // The first four members go into app.config, the last three are the texts expected in the tiles.
  // Row one shows that blanks around the port and the root are dropped; row two shows that an
  // empty port leaves the colon standing.
  struct Case {
    std::string bind_ip, port, root;
    bool enabled;
    std::string address, active, root_shown;
  } cases[] = {
      {"127.0.0.1", " 2121 ", "  /srv/ftp  ", true, "ftp://127.0.0.1:2121", "1", "/srv/ftp"},
      {"127.0.0.1", "", "/srv", false, "ftp://127.0.0.1:", "0", "/srv"},
      // A leading blank keeps the text from being taken for the wildcard.
      {" 0.0.0.0", "21", "x", true, "ftp:// 0.0.0.0:21", "1", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    app.config.bind_ip = c.bind_ip;
    app.config.port = c.port;
    app.config.root_dir = c.root;
    // The default settings hold a single user, so the active count can only be 1 or 0 here.
    app.config.users[0].enabled = c.enabled;
    frame();
    // The whole list is compared, so a tile must hold its caption, then its value, and no other
    // label.
    EXPECT_EQ(labels_in(get("tile", "Yayın Adresi")),
              (std::vector<std::string>{"Yayın Adresi", c.address}));
    EXPECT_EQ(labels_in(get("tile", "Aktif Kullanıcı")),
              (std::vector<std::string>{"Aktif Kullanıcı", c.active}));
    EXPECT_EQ(labels_in(get("tile", "Ana Klasör")),
              (std::vector<std::string>{"Ana Klasör", c.root_shown}));
  }
}

TEST_F(Layout, SummaryTilesWrapWhenTheStatusAreaIsNarrow) {
  // The tile shows the whole path, so a long one makes the three tiles too wide for one row at
  // 1320, where the control card already stands beside the status.
  app.config.root_dir = "/a/rather/long/root/folder/name/that/takes/room";
  resize(1320);
  frames(2);
  const Item& first = get("tile", "Yayın Adresi");
  const Item& last = get("tile", "Ana Klasör");
  EXPECT_GT(last.min.y, first.max.y);
  EXPECT_FLOAT_EQ(last.min.x, first.min.x);

  // A short path in a wide window brings the tiles back onto one row. They are looked up again
  // because first and last belong to a frame that is gone.
  app.config.root_dir = "/srv";
  resize(1800);
  frames(2);
  EXPECT_FLOAT_EQ(get("tile", "Ana Klasör").min.y, get("tile", "Yayın Adresi").min.y);
  // A narrow tile still takes 180 points of the row.
  EXPECT_GE(get("tile", "Ana Klasör").min.x - get("tile", "Aktif Kullanıcı").min.x, 180 + 12);
}

TEST_F(Layout, FooterLinkSitsInTheBottomRightCorner) {
  // With this size the link must end at 1470 across and 779 down.
  resize(1500, 800);
  frames(3);
  const Item& link = get("link", build_settings::website_host);
  // Card margin 12 right, 7 bottom; window offset 18 and 14.
  EXPECT_FLOAT_EQ(link.max.x, 1500 - 18 - 12);
  EXPECT_FLOAT_EQ(link.max.y, 800 - 14 - 7);
}

TEST_F(Layout, ScrolledToTheEndTheFooterLinkCoversNoCard) {
  resize(1500, 800);
  frames(3);
  // The wheel over the header card's title, which has no scroll area of its own.
  wheel(ImVec2(400, 60), -1000);
  // The wheel amount is far more than the page can scroll, so ImGui stops at its end; two more
  // frames let the positions settle.
  frames(2);
  const Item& link = get("link", build_settings::website_host);
  const Item& sessions = get("card", "sessions_panel");
  EXPECT_GT(sessions.min.y, 0);  // scrolled: the card is in view
  EXPECT_LT(sessions.max.y, link.min.y - 7);
}

TEST(RootFolderName, TakesTheLastWindowsPathComponent) {
  // Both kinds of slash separate, and one at the end is ignored. Where no folder name is left, as
  // with a drive root or a path ending in "..", the text comes back whole.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Tovask", "Tovask"},
      {"C:\\Tovask\\", "Tovask"},
      {"C:\\", "C:\\"},
      {"D:/data/ftp", "ftp"},
      {"..", ".."},
      {"C:\\a\\..", "C:\\a\\.."},
      {"", ""},
      {"/srv/ftp", "ftp"},
  };
  for (auto [root, shown] : cases) EXPECT_EQ(root_folder_name(root), shown) << root;
}

}  // namespace
}  // namespace tovask::ui::testing
