// The keyboard in the window: Tab walks through the text fields of the
// settings and users cards in reading order, and Enter in a field changes
// nothing but the text.
#include "ui_support.hpp"

namespace tovask::ui::testing {
namespace {

class Keyboard : public Window {
 protected:
  Keyboard() {
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program sets it
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    app.config.users.push_back({"veli", "gizli", "veli", true});
    resize(1380, 1600);  // every field on screen, to be clicked
    frames(2);
  }
  void press(ImGuiKey key, bool shift = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyShift = shift;
    io.KeysDown[key] = true;
    frame();
    io.KeysDown[key] = false;
    io.KeyShift = false;
    frames(2);
  }
  void type(const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame();
  }
  // Every field's text, in reading order.
  std::vector<std::string> texts() const {
    const ServerConfig& c = app.config;
    std::vector<std::string> out = {c.bind_ip, c.port, c.root_dir};
    for (const UserRow& u : c.users) out.insert(out.end(), {u.username, u.password, u.folder});
    return out;
  }
};

TEST_F(Keyboard, TabWalksThroughEveryFieldAndShiftTabWalksBack) {
  const std::vector<std::string> before = texts();
  click(get("field", "##bind_ip"));
  // Tabbing into a field selects its text, so what is typed replaces it.
  for (std::size_t i = 1; i < before.size(); ++i) {
    press(ImGuiKey_Tab);
    type("x");
    std::vector<std::string> want = before;
    for (std::size_t j = 1; j <= i; ++j) want[j] = std::string(1, 'x');
    ASSERT_EQ(texts(), want) << "after Tab number " << i;
  }
  press(ImGuiKey_Tab, true);
  type("y");
  EXPECT_EQ(texts()[before.size() - 2], "y");
}

TEST_F(Keyboard, EnterInAFieldKeepsTheTextAndDoesNothingElse) {
  const char* ids[] = {"##bind_ip", "##port", "##root_dir", "##username", "##password", "##folder"};
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    SCOPED_TRACE(ids[i]);
    const std::size_t users = app.config.users.size();
    const std::size_t lines = app.log.lines().size();
    const ServerStatus status = app.status;
    click(get("field", ids[i]));
    type("1");
    press(ImGuiKey_Enter);
    EXPECT_FALSE(ImGui::IsAnyItemActive());  // the edit ended
    EXPECT_TRUE(texts()[i].ends_with("1")) << texts()[i];
    // No button was pressed: no user added or removed, no start, stop or scan.
    EXPECT_EQ(app.config.users.size(), users);
    EXPECT_EQ(app.log.lines().size(), lines);
    EXPECT_EQ(app.status, status);
  }
}

}  // namespace
}  // namespace tovask::ui::testing
