/*
 * Adds, deletes and switches users through the drawn buttons and compares app.config.users with
 * the cards, chips and tiles. The window starts with the single default row. A click changes the
 * list in its last frame, while the items of that frame may still show the old state, so tests
 * draw another frame before they look at the cards. Cards are numbered from 1 and lookups from 0,
 * which remove() allows for.
 */
#include "ui_support.hpp"

namespace tovask::ui::testing {
namespace {

class Users : public Window {
 protected:
  Users() {
    // Tall enough to keep the buttons in view, where a click can reach them.
    resize(1800, 1600);
    frames(2);
  }
  void add() { click(get("button", "+ Kullanıcı Ekle")); }
  // The "Sil" button of the card numbered `number`.
  void remove(int number) { click(get("button", "Sil", number - 1)); }
  std::vector<std::string> usernames() const {
    std::vector<std::string> out;
    for (const UserRow& u : app.config.users) out.push_back(u.username);
    return out;
  }
  // Picks the numbered headings by their beginning; "Kullanıcı Adı" begins the same way but is the
  // caption of a field.
  std::vector<std::string> card_titles() const {
    std::vector<std::string> out;
    for (const Item& i : all("label"))
      if (i.name.rfind("Kullanıcı ", 0) == 0 && i.name != "Kullanıcı Adı") out.push_back(i.name);
    return out;
  }
};

TEST_F(Users, AddingAppendsANumberedRowWithDefaults) {
  add();
  ASSERT_EQ(app.config.users.size(), 2u);
  const UserRow& added = app.config.users[1];
  // The number is the row count including the new row, here 2, and the folder gets the same name.
  EXPECT_EQ(added.username, "user2");
  EXPECT_EQ(added.folder, "user2");
  EXPECT_EQ(added.password, "");
  EXPECT_TRUE(added.enabled);
  frame();
  EXPECT_TRUE(find("label", "2 kullanıcı tanımlı"));
  EXPECT_TRUE(find("pill", "Aktif", 1));  // the new row's chip
  EXPECT_FALSE(find("pill", "Pasif"));
}

TEST_F(Users, AnAddedRowWithoutPasswordIsRejectedAtTheNextStart) {
  add();
  click(get("button", "Uygula ve Yeniden Başlat"));
  // The start is refused before a server exists, and the message names the row at fault.
  EXPECT_FALSE(app.server);
  EXPECT_EQ(app.status, ServerStatus::Error);
  EXPECT_NE(app.status_text.find("user2"), std::string::npos) << app.status_text;
}

TEST_F(Users, DeletingRenumbersAndTheNextNameMayRepeat) {
  add();
  add();
  // The new cards must have been drawn before their delete buttons can be found.
  frames(2);
  ASSERT_EQ(usernames(), (std::vector<std::string>{"tovask", "user2", "user3"}));

  remove(2);
  EXPECT_EQ(usernames(), (std::vector<std::string>{"tovask", "user3"}));
  frame();
  EXPECT_EQ(card_titles(), (std::vector<std::string>{"Kullanıcı 1", "Kullanıcı 2"}));

  // n counts the rows: the new row repeats an existing name.
  add();
  EXPECT_EQ(usernames(), (std::vector<std::string>{"tovask", "user3", "user3"}));

  // Deletes by position: the first row goes and both rows with the same name stay.
  remove(1);
  frame();
  EXPECT_EQ(usernames(), (std::vector<std::string>{"user3", "user3"}));
  EXPECT_EQ(card_titles(), (std::vector<std::string>{"Kullanıcı 1", "Kullanıcı 2"}));
}

TEST_F(Users, ADeletedCardIsDrawnOnceMoreInTheFrameOfTheClick) {
  add();
  frames(2);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = centre(get("button", "Sil", 1));
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();  // the click lands here and the card is still drawn
  // The items and the list come from the same frame but differ: two cards were drawn, while the
  // settings already hold one row.
  EXPECT_EQ(card_titles(), (std::vector<std::string>{"Kullanıcı 1", "Kullanıcı 2"}));
  EXPECT_EQ(app.config.users.size(), 1u);
  frame();
  EXPECT_EQ(card_titles(), (std::vector<std::string>{"Kullanıcı 1"}));
}

TEST_F(Users, DeletingEveryRowLeavesAnEmptyList) {
  remove(1);
  frames(2);
  EXPECT_TRUE(app.config.users.empty());
  EXPECT_TRUE(find("label", "0 kullanıcı tanımlı"));
  EXPECT_TRUE(card_titles().empty());
  // The summary tile copes with an empty list and shows 0.
  EXPECT_EQ(labels_in(get("tile", "Aktif Kullanıcı")).back(), "0");
}

TEST_F(Users, TheCheckBoxDrivesTheChipAndTheActiveUserTile) {
  add();
  frames(2);
  // Index 0 is the box of the first row; the second row stays enabled, so both kinds of chip are
  // found below.
  click(get("check", "enabled", 0));
  EXPECT_FALSE(app.config.users[0].enabled);
  frame();
  EXPECT_TRUE(find("pill", "Pasif"));
  EXPECT_TRUE(find("pill", "Aktif"));
  EXPECT_EQ(labels_in(get("tile", "Aktif Kullanıcı")).back(), "1");
  EXPECT_EQ(labels_in(get("tile", "Kullanıcı")).back(), "1");

  // The label beside the box does not toggle it.
  click(get("label", "Aktif Kullanıcı", 1));
  // Index 1 in the click above passes over the summary tile's label, which has the same text.
  EXPECT_FALSE(app.config.users[0].enabled);

  click(get("check", "enabled", 0));
  frame();
  EXPECT_TRUE(app.config.users[0].enabled);
  EXPECT_FALSE(find("pill", "Pasif"));
  EXPECT_EQ(labels_in(get("tile", "Aktif Kullanıcı")).back(), "2");
}

TEST_F(Users, TheListScrollsInsideTheCardOnce620PointsAreReached) {
  resize(1800, 2000);
  // With the default row this makes nine, the last one being user/9.
  for (int i = 0; i < 8; ++i) add();
  frames(3);
  const Item& area = get("scroll", "users_scroll");
  EXPECT_FLOAT_EQ(height(area), 620);
  const Item& card = get("card", "users_panel");
  // The card ends at most its padding of 18 below the area, with one point for rounding.
  EXPECT_LE(card.max.y, area.max.y + 18 + 1);
  // The last card lies below the visible part.
  EXPECT_GT(get("card", "user/9").min.y, area.max.y);

  // A short list makes the area exactly as tall as its cards.
  while (app.config.users.size() > 1) app.config.users.pop_back();
  // The area takes its height from the frame before, so it needs a few frames to shrink.
  frames(3);
  const Item& short_area = get("scroll", "users_scroll");
  EXPECT_LT(height(short_area), 620);
  EXPECT_GE(short_area.max.y, get("card", "user/1").max.y);
}

}  // namespace
}  // namespace tovask::ui::testing
