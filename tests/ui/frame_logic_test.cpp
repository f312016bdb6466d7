/*
 * Tests the per-frame logic without a real window. A fake shell stands in for the window: it
 * counts maximize commands, records the requested repaint delay and answers from a preset
 * threshold. The tests call the steps directly and read the results from the shell and the app
 * state.
 */
#include <gtest/gtest.h>

#include "ui/create_app.hpp"

namespace tovask::ui {
namespace {

// A shell that becomes maximized after a given number of commands.
class FakeShell : public WindowShell {
 public:
  explicit FakeShell(int maximized_after, bool knows = true)
      : maximized_after_(maximized_after), knows_(knows) {}
  // An empty answer means that the shell cannot tell; a threshold of 0 means maximized from the
  // start.
  std::optional<bool> maximized() const override {
    if (!knows_) return std::nullopt;
    return commands >= maximized_after_;
  }
  void maximize() override { ++commands; }
  void request_repaint_after(std::chrono::milliseconds delay) override { repaint = delay; }
  int commands = 0;
  std::optional<std::chrono::milliseconds> repaint;

 private:
  int maximized_after_;
  bool knows_;
};

// Commands stop once the shell reports maximized, here after 3, or when the frame budget is used
// up, here after 119. An unknown state is treated like "not maximized". The frame counter ends at
// its maximum in each case, even when no command was needed.
TEST(MaximizeStep, RepeatsTheShellCommandUntilTheShellReportsMaximized) {
  struct Case {
    const char* what;
    int maximized_after;
    bool knows;
    int expected_commands;
  } cases[] = {
      {"already maximized", 0, true, 0},
      {"maximized by the third command", 3, true, 3},
      {"never maximized", 1000, true, 119},
      {"shell cannot tell", 0, false, 119},
  };
  for (const Case& c : cases) {
    AppState app;
    FakeShell shell(c.maximized_after, c.knows);
    for (int frame = 0; frame < 300; ++frame) maximize_step(app, shell);
    EXPECT_EQ(shell.commands, c.expected_commands) << c.what;
    EXPECT_EQ(app.maximize_frames, MAXIMIZE_FRAMES) << c.what;
  }
}

TEST(FrameLogic, DrainsEventsAndAsksForARepaintWithin200ms) {
  AppState app;
  init_app_state(app, std::nullopt, {});
  app.activity_tx.send({ActivityEvent::Kind::Log, "GELEN BAĞLANTI: 127.0.0.1:5000"});
  // A Failed event does two things: it sets the status to Error and logs its text with "HATA: " in
  // front.
  app.activity_tx.send({ActivityEvent::Kind::Failed, "Port kullanımda"});
  FakeShell shell(0);
  frame_logic(app, shell);
  ASSERT_TRUE(shell.repaint);
  EXPECT_LE(*shell.repaint, std::chrono::milliseconds(200));
  EXPECT_EQ(app.status, ServerStatus::Error);
  const auto& lines = app.log.lines();
  // Guards the unsigned size() - 2 below, which would wrap on a shorter log.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 2].find("] GELEN BAĞLANTI: 127.0.0.1:5000"), std::string::npos);
  EXPECT_NE(lines.back().find("] HATA: Port kullanımda"), std::string::npos);
}

TEST(TryShowMaximized, IsFalseWithoutAWin32Window) {
  AppState app;
  EXPECT_FALSE(try_show_maximized(app));
}

}  // namespace
}  // namespace tovask::ui
