#include "activity/activity_log.hpp"

#include <gtest/gtest.h>

using namespace tovask;

TEST(ActivityLog, KeepsNewest500) {
  ActivityLog log;
  for (int i = 1; i <= 501; ++i) push_log(log, "line " + std::to_string(i));
  ASSERT_EQ(log.size(), LOG_CAPACITY);
  EXPECT_EQ(log.lines().front().substr(11), "line 2");
  EXPECT_EQ(log.lines().back().substr(11), "line 501");
}

TEST(ActivityLog, KeepsMultiLineTextAsOneEntry) {
  ActivityLog log;
  push_log(log, "a\nb");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.lines()[0].substr(11), "a\nb");
}

TEST(ClassifyLine, KeywordsInOrder) {
  struct Case {
    const char* line;
    LineClass want;
  } cases[] = {
      {"[10:00:00] HATA: x", LineClass::Error},
      {"[10:00:00] Fatal x", LineClass::Error},
      {"[10:00:00] BAĞLANDI: HATAci (1.2.3.4:5)", LineClass::Error},
      {"[10:00:00] BAĞLANTI KESİLDİ: ali (1.2.3.4:5)", LineClass::Error},
      {"[10:00:00] BAĞLANTI KESİLDİ: YÜKLENDİ (1.2.3.4:5)", LineClass::Error},
      {"[10:00:00] BAGLANTI KESILDI: ali (1.2.3.4:5)", LineClass::Plain},
      {"[10:00:00] İNDİRİLDİ: YÜKLENDİ.txt | a | 1 bayt", LineClass::Upload},
      {"[10:00:00] İNDİRİLDİ: a.txt | a | 1 bayt", LineClass::Download},
      {"[10:00:00] BAĞLANDI: u (a)", LineClass::Connection},
      {"[10:00:00] GELEN BAĞLANTI: 1.2.3.4:5", LineClass::Connection},
      {"[10:00:00] Hata oldu", LineClass::Plain},
      {"[10:00:00] INDIRILDI: plain I", LineClass::Plain},
      {"[10:00:00] Sunucu durduruldu.", LineClass::Plain},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_line(c.line), c.want) << c.line;
}
