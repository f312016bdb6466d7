#include "app/app_state.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "app/build_settings.hpp"
#include "platform/defaults.hpp"

using namespace tovask;

TEST(AppState, DefaultsAndOpeningLines) {
  AppState app;
  init_app_state(app, std::nullopt, {{"0.0.0.0"}, {"127.0.0.1"}});
  EXPECT_EQ(app.status, ServerStatus::Stopped);
  EXPECT_EQ(app.status_text, "Hazır");
  EXPECT_EQ(app.config.bind_ip, "0.0.0.0");
  EXPECT_EQ(app.config.port, "21");
  ASSERT_EQ(app.config.users.size(), 1u);
  EXPECT_EQ(app.config.users[0].username, "tovask");
  EXPECT_EQ(app.config.users[0].folder, "tovask");
  EXPECT_EQ(app.config.users[0].password, build_settings::default_user_password);
  EXPECT_TRUE(app.config.users[0].enabled);
  EXPECT_FALSE(app.server);
  ASSERT_EQ(app.log.size(), 3u);
  const std::regex stamp(R"(^\[\d\d:\d\d:\d\d\] )");
  const std::string texts[] = {
      std::string("Tovask FTP Server v0.1.0 ") + platform::PLATFORM_NAME + " sürümü açıldı.",
      "Varsayılan başlangıç: 0.0.0.0:21", "Pasif port aralığı sabit: 50000-50020"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::regex_search(app.log.lines()[i], stamp));
    EXPECT_EQ(app.log.lines()[i].substr(11), texts[i]);
  }
}

TEST(AppState, DrainAppliesEventsInOrder) {
  AppState app;
  init_app_state(app, std::nullopt, {});
  app.activity_tx.send(ActivityEvent::running("Sunucu aktif."));
  app.activity_tx.send(ActivityEvent::log("GELEN BAĞLANTI: 127.0.0.1:5000"));
  app.activity_tx.send(ActivityEvent::failed("FTP sunucusu dinlemeye başlayamadı: x"));
  push_log(app, "direct");  // written at once, before pending events
  drain_activity(app);
  EXPECT_EQ(app.status, ServerStatus::Error);
  EXPECT_EQ(app.status_text, "FTP sunucusu dinlemeye başlayamadı: x");
  const auto& l = app.log.lines();
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[3].substr(11), "direct");
  EXPECT_EQ(l[4].substr(11), "Sunucu aktif.");
  EXPECT_EQ(l[5].substr(11), "GELEN BAĞLANTI: 127.0.0.1:5000");
  EXPECT_EQ(l[6].substr(11), "HATA: FTP sunucusu dinlemeye başlayamadı: x");
}
