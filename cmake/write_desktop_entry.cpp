// Writes the desktop entry from its template with the window's own title in
// place of @APP_TITLE@: the window's X11 class is that title, and a menu or
// dock pairs a window with its entry by StartupWMClass. Built and run at build
// time, so the entry follows the constant the window is compiled with.
// Usage: write_desktop_entry TEMPLATE OUTPUT PROJECT_VERSION
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/constants.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: write_desktop_entry TEMPLATE OUTPUT PROJECT_VERSION\n", stderr);
    return 2;
  }
  const std::string_view title = tovask::APP_TITLE;
  // The title names the version too; one that lags behind the project's is a
  // release mistake, caught here rather than by a user's dock.
  const std::string version_suffix = std::string(" v") + argv[3];
  if (!title.ends_with(version_suffix)) {
    std::fprintf(stderr, "APP_TITLE \"%s\" does not end in \"%s\" (the project's version)\n",
                 title.data(), version_suffix.c_str());
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string entry = text.str();
  const std::string_view marker = "@APP_TITLE@";
  const std::size_t at = entry.find(marker);
  if (!in || at == std::string::npos) {
    std::fprintf(stderr, "%s: no %s to replace\n", argv[1], marker.data());
    return 1;
  }
  entry.replace(at, marker.size(), title);
  std::ofstream out(argv[2], std::ios::binary);
  out << entry;
  return out.good() ? 0 : 1;
}
