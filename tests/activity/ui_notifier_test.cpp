#include "activity/ui_notifier.hpp"

#include <gtest/gtest.h>

using namespace tovask;
using namespace tovask::ftp::engine;

namespace {

struct Fixture {
  std::pair<ActivitySender, ActivityReceiver> ch = make_activity_channel();
  UiNotifier notifier{ch.first, std::make_shared<TraceSources>()};

  std::vector<std::string> lines() {
    std::vector<std::string> out;
    while (auto e = ch.second.try_receive()) {
      EXPECT_EQ(e->kind, ActivityEvent::Kind::Log);
      out.push_back(e->text);
    }
    return out;
  }
  void record(std::string trace, std::string source) {
    notifier.log({"Starting control loop", {}}, {{"trace-id", trace}, {"source", source}});
  }
};

EventMeta meta(std::string user = "ali", std::string trace = "0x1a") {
  return {user, trace, 1};
}

}  // namespace

TEST(UiNotifier, DataEventLines) {
  Fixture f;
  f.record("0x1a", "192.168.1.20:50123");
  f.lines();
  struct Case {
    DataEvent event;
    const char* want;
  } cases[] = {
      {{DataEvent::Kind::Sent, "/docs/report.pdf", "", 1024},
       "İNDİRİLDİ: report.pdf | 192.168.1.20:50123 | 1024 bayt"},
      {{DataEvent::Kind::Received, "/up/empty.txt", "", 0},
       "YÜKLENDİ: empty.txt | 192.168.1.20:50123 | 0 bayt"},
      {{DataEvent::Kind::Deleted, "/a/x.txt", "", 0}, "SİLİNDİ: x.txt | 192.168.1.20:50123"},
      {{DataEvent::Kind::MadeDir, "/yeni/", "", 0}, "KLASÖR OLUŞTU: yeni | 192.168.1.20:50123"},
      {{DataEvent::Kind::RemovedDir, "/eski", "", 0}, "KLASÖR SİLİNDİ: eski | 192.168.1.20:50123"},
      {{DataEvent::Kind::Renamed, "/a/x.txt", "/a/y.txt", 0},
       "YENİ AD: x.txt -> y.txt | 192.168.1.20:50123"},
      {{DataEvent::Kind::Deleted, "/", "", 0}, "SİLİNDİ: / | 192.168.1.20:50123"},
      {{DataEvent::Kind::Deleted, "/a/..", "", 0}, "SİLİNDİ: /a/.. | 192.168.1.20:50123"},
      {{DataEvent::Kind::Deleted, "/a/\xFF", "", 0}, "SİLİNDİ: /a/\xFF | 192.168.1.20:50123"},
  };
  for (const auto& c : cases) {
    f.notifier.receive_data_event(c.event, meta());
    EXPECT_EQ(f.lines(), std::vector<std::string>{c.want});
  }
}

TEST(UiNotifier, AddressesFollowTraceIds) {
  Fixture f;
  f.notifier.receive_presence_event({PresenceEvent::Kind::LoggedIn}, meta("ADMIN", "0x9"));
  f.record("0x9", "10.0.0.5:41000");
  f.notifier.receive_presence_event({PresenceEvent::Kind::LoggedIn}, meta("ADMIN", "0x9"));
  f.record("0x9", "10.0.0.6:41001");  // a later source replaces the earlier one
  f.notifier.receive_presence_event({PresenceEvent::Kind::LoggedOut}, meta("ADMIN", "0x9"));
  // Only one of the two keys: no entry.
  f.notifier.log({"x", {{"trace-id", "0x7"}}}, {});
  f.notifier.receive_presence_event({PresenceEvent::Kind::LoggedOut}, meta("unknown", "0x7"));
  f.notifier.receive_presence_event({PresenceEvent::Kind::CutOff}, meta("ADMIN", "0x9"));
  EXPECT_EQ(f.lines(), (std::vector<std::string>{
                           "BAĞLANDI: ADMIN (bilinmeyen-ip)", "BAĞLANDI: ADMIN (10.0.0.5:41000)",
                           "ÇIKIŞ: ADMIN (10.0.0.6:41001)", "ÇIKIŞ: unknown (bilinmeyen-ip)",
                           "BAĞLANTI KESİLDİ: ADMIN (10.0.0.6:41001)"}));
}

// The map keeps a session's address until its last record, so the logout
// line still shows it, and forgets it then, so a long run does not grow.
TEST(UiNotifier, AnEndedSessionLeavesTheAddressMap) {
  Fixture f;
  for (int i = 0; i < 100; ++i) {
    std::string trace = "0x" + std::to_string(i + 1);
    f.record(trace, "10.0.0.5:" + std::to_string(40000 + i));
    f.notifier.receive_presence_event({PresenceEvent::Kind::LoggedOut}, meta("ali", trace));
    f.notifier.log({std::string(kSessionEndRecord), {}},
                   {{"trace-id", trace}, {"source", "10.0.0.5:" + std::to_string(40000 + i)}});
    EXPECT_EQ(f.lines(),
              std::vector<std::string>{"ÇIKIŞ: ali (10.0.0.5:" + std::to_string(40000 + i) + ")"});
  }
  std::lock_guard lock(f.notifier.trace_sources->mutex);
  EXPECT_TRUE(f.notifier.trace_sources->addresses.empty());
}

TEST(UiNotifier, IncomingConnectionRecords) {
  Fixture f;
  f.notifier.log({"Incoming control connection from \"10.0.0.5:41000\"", {}}, {});
  f.notifier.log({"Incoming control connection from 10.0.0.5:41000", {}}, {});
  f.notifier.log({"Note: Incoming control connection from 10.0.0.5:41000", {}}, {});
  f.notifier.log({"some warning", {{"trace-id", "0x1"}, {"source", "1.2.3.4:5"}}}, {});
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"GELEN BAĞLANTI: 10.0.0.5:41000",
                                                 "GELEN BAĞLANTI: 10.0.0.5:41000"}));
}

// The window may be gone while the server still ends its sessions: the lines
// are dropped, the address map is still kept.
TEST(UiNotifier, AClosedChannelStillKeepsTheAddressMap) {
  auto [tx, rx] = make_activity_channel();
  { ActivityReceiver gone = std::move(rx); }
  UiNotifier n(tx, std::make_shared<TraceSources>());
  n.log({"Starting control loop", {}}, {{"trace-id", "0x7"}, {"source", "1.2.3.4:5"}});
  n.receive_data_event({DataEvent::Kind::Deleted, "/x", "", 0}, meta("ali", "0x7"));
  {
    std::lock_guard lock(n.trace_sources->mutex);
    EXPECT_EQ(n.trace_sources->addresses.at("0x7"), "1.2.3.4:5");
  }
  n.log({std::string(kSessionEndRecord), {}}, {{"trace-id", "0x7"}, {"source", "1.2.3.4:5"}});
  std::lock_guard lock(n.trace_sources->mutex);
  EXPECT_TRUE(n.trace_sources->addresses.empty());
}
