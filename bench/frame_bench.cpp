// CPU time of one draw_main_window frame with a full activity log, headless:
// an ImGui context with a built font atlas and no renderer.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/app_state.hpp"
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
  for (const Case& c : cases) {
    run(app, c.width, c.height, 10);  // settle the scroll areas' heights
    double median = run(app, c.width, c.height, 200);
    std::printf("%4.0fx%-4.0f  %zu log lines  median %.0f us per frame\n", c.width, c.height,
                app.log.size(), median);
  }
  ImGui::DestroyContext();
  return 0;
}
