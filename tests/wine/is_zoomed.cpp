// Tells the window test what Windows itself says of a top-level window: exit
// status 0 when the window titled ARGV[1] is maximized (IsZoomed), 1 when it
// is not, 2 when there is no such window.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  HWND window = FindWindowA(nullptr, argv[1]);
  if (window == nullptr) return 2;
  return IsZoomed(window) ? 0 : 1;
}
