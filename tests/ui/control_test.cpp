/*
 * Drives the server buttons of the window against a real server. Each test clicks, then checks the
 * app state directly, and draws another frame before looking for changed buttons, pills or labels.
 * The presence of app.server and the value of app.status are separate facts, and the tests set
 * them against each other.
 */
#include <filesystem>

#include "app/lifecycle.hpp"
#include "ui_support.hpp"

namespace tovask::ui::testing {
namespace {

namespace fs = std::filesystem;

// A real server on the loopback address, in a folder of its own.
class Control : public Window {
 protected:
  Control() {
    // The process id keeps the folders of parallel test processes apart.
    root = fs::temp_directory_path() / ("tovask-ui-" + std::to_string(::getpid()));
    app.config.bind_ip = "127.0.0.1";
    app.config.port = "14017";
    app.config.root_dir = root.string();
    frames(2);
  }
  // The server is stopped before its folder is removed. The error_code overload keeps a failed
  // removal from throwing out of the destructor.
  ~Control() override {
    stop_server(app);
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  // Counts lines that contain the text, each at most once.
  int lines_with(const std::string& text) const {
    int n = 0;
    for (const std::string& l : app.log.lines()) n += l.find(text) != std::string::npos;
    return n;
  }
  fs::path root;
};

TEST_F(Control, TheSecondButtonFollowsThePresenceOfTheServerThread) {
  ASSERT_FALSE(app.server);
  ASSERT_TRUE(find("button", "Başlat"));
  EXPECT_FALSE(find("button", "Durdur"));

  click(get("button", "Başlat"));
  ASSERT_TRUE(app.server);
  frame();
  EXPECT_TRUE(find("button", "Durdur"));
  EXPECT_FALSE(find("button", "Başlat"));

  // An error reported by the thread leaves the thread, and so "Durdur".
  app.status = ServerStatus::Error;
  frame();
  click(get("button", "Durdur"));
  EXPECT_FALSE(app.server);
  EXPECT_EQ(app.status, ServerStatus::Stopped);
  EXPECT_EQ(lines_with("Sunucu durduruldu."), 1);
  frame();
  EXPECT_TRUE(find("button", "Başlat"));
  EXPECT_TRUE(find("pill", "Durdu"));
}

TEST_F(Control, ARejectedApplyKeepsTheRunningServer) {
  click(get("button", "Uygula ve Yeniden Başlat"));
  ASSERT_TRUE(app.server);
  // Not a number, so the apply is refused: the status turns to Error while the old server thread
  // stays, and with it the stop button.
  app.config.port = "yetmiş";
  click(get("button", "Uygula ve Yeniden Başlat"));
  EXPECT_TRUE(app.server);
  EXPECT_EQ(app.status, ServerStatus::Error);
  frame();
  EXPECT_TRUE(find("button", "Durdur"));
  EXPECT_TRUE(find("pill", "Hata"));
  EXPECT_TRUE(find("label", app.status_text));
}

TEST_F(Control, EveryRescanWritesOneLineAndKeepsTheAddress) {
  // The address must survive the rescans whether or not the machine has it.
  app.config.bind_ip = "10.1.2.3";
  app.interfaces.clear();
  click(get("button", "Arayüzleri Yenile"));
  click(get("button", "Arayüzleri Yenile"));
  EXPECT_EQ(lines_with("Dinleme adresleri yeniden tarandı."), 2);
  EXPECT_EQ(app.config.bind_ip, "10.1.2.3");
  // An ASSERT, since the next check indexes the list, whose first entry is the wildcard address.
  ASSERT_GE(app.interfaces.size(), 2u);
  EXPECT_EQ(app.interfaces[0].address, "0.0.0.0");
  frame();
  EXPECT_TRUE(find("log", app.log.lines().back()));
}

}  // namespace
}  // namespace tovask::ui::testing
