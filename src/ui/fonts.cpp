#include "ui/fonts.hpp"

#include <imgui_freetype.h>

#include <cmath>
#include <cstddef>
#include <map>
#include <utility>

extern const unsigned char font_dejavu_sans[];
extern const std::size_t font_dejavu_sans_size;
extern const unsigned char font_dejavu_sans_bold[];
extern const std::size_t font_dejavu_sans_bold_size;
extern const unsigned char font_dejavu_sans_mono[];
extern const std::size_t font_dejavu_sans_mono_size;

namespace tovask::ui {

namespace {

float g_scale = 1.0f;
std::map<std::pair<int, Face>, ImFont*> g_fonts;

// Half points are the finest step the window uses.
int key_of(float size) {
  return static_cast<int>(std::lround(size * 2));
}

// Basic Latin, Latin-1 (ç ö ü) and Latin Extended-A (ğ ı İ ş), plus the
// ellipsis and the bullet that text fields may draw.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2022, 0x2022, 0x2026, 0x2026, 0};

ImFont* add(ImFontAtlas& atlas, const unsigned char* data, std::size_t size, float points) {
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;  // static data compiled into the binary
  cfg.OversampleH = 1;
  cfg.OversampleV = 1;
  cfg.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  // ImGui does not write through the pointer when it does not own the data.
  return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data), static_cast<int>(size),
                                    points * g_scale, &cfg, kRanges);
}

}  // namespace

void set_ui_scale(float scale) {
  g_scale = scale > 0 ? scale : 1.0f;
}
float ui_scale() {
  return g_scale;
}

void load_fonts(ImFontAtlas& atlas) {
  atlas.Clear();
  g_fonts.clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // The body role first: the first font is ImGui's default.
  g_fonts[{key_of(BODY_SIZE), Face::Regular}] =
      add(atlas, font_dejavu_sans, font_dejavu_sans_size, BODY_SIZE);
  for (float s : TEXT_SIZES) {
    auto regular = std::make_pair(key_of(s), Face::Regular);
    if (!g_fonts.count(regular))
      g_fonts[regular] = add(atlas, font_dejavu_sans, font_dejavu_sans_size, s);
    g_fonts[{key_of(s), Face::Bold}] =
        add(atlas, font_dejavu_sans_bold, font_dejavu_sans_bold_size, s);
  }
  g_fonts[{key_of(MONO_SIZE), Face::Mono}] =
      add(atlas, font_dejavu_sans_mono, font_dejavu_sans_mono_size, MONO_SIZE);
  atlas.Build();
}

ImFont* font(float size, Face face) {
  auto it = g_fonts.find({key_of(size), face});
  if (it != g_fonts.end()) return it->second;
  // A size that was not baked: the nearest one of the same face.
  ImFont* best = nullptr;
  int best_distance = 1 << 30;
  for (const auto& [k, f] : g_fonts) {
    int d = std::abs(k.first - key_of(size));
    if (k.second == face && d < best_distance) {
      best = f;
      best_distance = d;
    }
  }
  return best ? best : ImGui::GetFont();
}

}  // namespace tovask::ui
