/*
 * Runs the main window without a screen and keeps a list of what was drawn. The constructor sets
 * up an ImGui context and the application state and makes the fixture's recorder the active one.
 * Each frame empties that list and draws again, so the lookups see the last frame only, and
 * pointers or references from them end with the next one. Mouse input is written to ImGui's IO
 * before the frame that should see it.
 */
#include "ui_support.hpp"

#include <stdexcept>

#include "ui/fonts.hpp"
#include "ui/panels.hpp"
#include "ui/theme.hpp"

namespace tovask::ui::testing {

namespace {

// Baking every size takes a moment: once per test program.
ImFontAtlas& shared_atlas() {
  // Created on first use and kept until the program ends. The contexts only borrow it, so
  // destroying one leaves the fonts in place for the next test.
  static ImFontAtlas* atlas = [] {
    auto* a = new ImFontAtlas();
    load_fonts(*a);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Called for its effect: it builds the atlas, which ImGui needs before a frame can start. The
    // pixels are not used.
    a->GetTexDataAsRGBA32(&pixels, &w, &h);
    return a;
  }();
  return *atlas;
}

}  // namespace

Window::Window() {
  ImFontAtlas& atlas = shared_atlas();
  context = ImGui::CreateContext(&atlas);
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  // No settings file, so no window state passes from one test to another.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1380, 900);
  // Outside the window, so nothing is hovered at first.
  io.MousePos = ImVec2(-1, -1);
  // The scale outlives a test that changed it, so it is set back before the theme is applied.
  set_ui_scale(1.0f);
  apply_theme();
  init_app_state(app, std::nullopt, {{"0.0.0.0"}, {"127.0.0.1"}, {"192.0.2.7"}});
  hook::recorder = &recorder;
}

Window::~Window() {
  // The recorder is a member of this object, so the hook must let go of it first.
  hook::recorder = nullptr;
  ImGui::DestroyContext(context);
}

void Window::frame() {
  ImGuiIO& io = ImGui::GetIO();
  // A fixed step, so the result does not depend on the speed of the machine.
  io.DeltaTime = 1.0f / 60;
  recorder.items.clear();
  ImGui::NewFrame();
  draw_main_window(app);
  ImGui::Render();
  // One turn of the wheel counts for one frame only.
  io.MouseWheel = 0;
}

void Window::frame(const std::function<void()>& body) {
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60;
  recorder.items.clear();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("plain", nullptr, ImGuiWindowFlags_NoDecoration);
  body();
  ImGui::End();
  ImGui::Render();
}

void Window::resize(float width, float height) {
  ImGui::GetIO().DisplaySize = ImVec2(width, height);
}

// The first frame lets ImGui see what lies under the mouse, the second presses, and the third
// releases, which is when a button acts.
void Window::click(ImVec2 at) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = at;
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
}

void Window::click(const Item& item) {
  // The point is worked out before any frame is drawn, as the item may lie in the list that
  // frame() empties.
  click(centre(Item(item)));
}

void Window::wheel(ImVec2 at, float amount) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = at;
  frame();
  io.MouseWheel = amount;
  frame();
}

// nth counts from 0 and goes down only on items that match both kind and name.
const Item* Window::find(const std::string& kind, const std::string& name, int nth) const {
  for (const Item& i : recorder.items)
    if (i.kind == kind && i.name == name && nth-- == 0) return &i;
  return nullptr;
}

const Item& Window::get(const std::string& kind, const std::string& name, int nth) const {
  const Item* i = find(kind, name, nth);
  // Throwing ends the test with the name of the missing item instead of a null pointer.
  if (!i) throw std::runtime_error("not drawn: " + kind + " " + name);
  return *i;
}

std::vector<Item> Window::all(const std::string& kind) const {
  std::vector<Item> out;
  for (const Item& i : recorder.items)
    if (i.kind == kind) out.push_back(i);
  return out;
}

std::vector<std::string> Window::names(const std::string& kind) const {
  std::vector<std::string> out;
  for (const Item& i : recorder.items)
    if (i.kind == kind) out.push_back(i.name);
  return out;
}

// A label counts only if its whole rectangle lies inside, edges included; one that sticks out is
// left out.
std::vector<std::string> Window::labels_in(const Item& outer) const {
  std::vector<std::string> out;
  for (const Item& i : recorder.items)
    if (i.kind == "label" && i.min.x >= outer.min.x && i.max.x <= outer.max.x &&
        i.min.y >= outer.min.y && i.max.y <= outer.max.y)
      out.push_back(i.name);
  return out;
}

}  // namespace tovask::ui::testing
