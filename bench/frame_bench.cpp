// CPU time of one draw_main_window frame with a full activity log, headless:
// an ImGui context with a built font atlas and no renderer. Each size is
// measured without connected sessions and with 50 of them, 20 of which run a
// transfer: the difference is what the sessions card costs.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "engine/live_view.hpp"
#include "ui/fonts.hpp"
#include "ui/panels.hpp"
#include "ui/theme.hpp"

namespace {

double run(tovask::AppState& app, float width, float height, int frames) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(width, height);
  std::vector<double> samples;
  for (int i = 0; i < frames; ++i) {
    io.DeltaTime = 1.0f / 60;
    auto t0 = std::chrono::steady_clock::now();
    ImGui::NewFrame();
    tovask::ui::draw_main_window(app);
    ImGui::Render();
    auto t1 = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// 50 sessions as a busy server shows them: every second one of the first 40
// runs a transfer, downloads of a known size and uploads of an unknown one.
std::vector<tovask::ftp::engine::SessionView> busy_sessions(
    std::chrono::steady_clock::time_point now) {
  using namespace tovask::ftp::engine;
  std::vector<SessionView> sessions;
  for (std::uint64_t i = 0; i < 50; ++i) {
    SessionView s;
    s.id = i + 1;
    s.address = "192.168.1." + std::to_string(20 + i) + ":" + std::to_string(53100 + i);
    s.user = "kullanıcı" + std::to_string(i % 7);
    s.connected = now - std::chrono::seconds(30 + 17 * i);
    s.activity = SessionActivity::Idle;
    if (i < 40 && i % 2 == 0) {
      const bool download = i % 4 == 0;
      TransferView t;
      t.id = 100 + i;
      t.kind = download ? TransferKind::Download : TransferKind::Upload;
      t.name = "arşiv-" + std::to_string(i) + ".zip";
      t.path = "/yedek/" + t.name;
      t.bytes = (i + 1) * 3'000'000;
      if (download) t.total = 200'000'000;
      t.began = now - std::chrono::seconds(5 + i);
      s.activity = SessionActivity::Command;
      s.verb = download ? "RETR" : "STOR";
      s.transfers.push_back(std::move(t));
    }
    sessions.push_back(std::move(s));
  }
  return sessions;
}

}  // namespace

int main() {
  using namespace tovask;
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  ui::load_fonts(*io.Fonts);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  ui::apply_theme();

  AppState app;
  init_app_state(app, std::nullopt, {{"0.0.0.0"}, {"127.0.0.1"}});
  const char* samples[] = {
      "İNDİRİLDİ: rapor.pdf | 192.168.1.20:53122 | 482113 bayt",
      "YÜKLENDİ: yedek/arsiv-2026.zip | 192.168.1.20:53130 | 10485760 bayt",
      "BAĞLANDI: tovask (192.168.1.20:53118)",
      "GELEN BAĞLANTI: 192.168.1.20:53118",
      "HATA: Port kullanımda: 0.0.0.0:21",
      "KLASÖR DEĞİŞTİ: /belgeler/2026/aralık | 192.168.1.20:53118",
  };
  for (int i = 0; app.log.size() < LOG_CAPACITY; ++i) push_log(app, samples[i % 6]);

  struct Case {
    float width, height;
  } cases[] = {{1100, 720}, {1380, 860}, {1920, 1080}};
  const auto now = std::chrono::steady_clock::now();
  const std::vector<ftp::engine::SessionView> busy = busy_sessions(now);
  for (const Case& c : cases) {
    double medians[2];
    for (int with_sessions = 0; with_sessions < 2; ++with_sessions) {
      app.sessions = with_sessions ? busy : std::vector<ftp::engine::SessionView>{};
      app.sessions_taken = now;
      run(app, c.width, c.height, 10);  // settle the scroll areas' heights
      medians[with_sessions] = run(app, c.width, c.height, 200);
    }
    std::printf(
        "%4.0fx%-4.0f  %zu log lines  median %.0f us per frame without sessions, %.0f us with 50 "
        "sessions and 20 transfers (the card: %.0f us)\n",
        c.width, c.height, app.log.size(), medians[0], medians[1], medians[1] - medians[0]);
  }
  ImGui::DestroyContext();
  return 0;
}
