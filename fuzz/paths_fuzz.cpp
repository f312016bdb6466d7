// Client paths joined to a current folder: whatever comes in, the result never
// leaves the top of the user's folder, on either platform's rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/vpath.hpp"

using namespace tovask;
using ftp::engine::resolve_path;
using ftp::engine::virtual_names;

namespace {

void check(platform::PathStyle style, std::string_view cwd, std::string_view arg) {
  auto cwd_names = virtual_names(style, cwd);
  if (!cwd_names) return;  // sessions only ever hold folders inside the top
  auto resolved = resolve_path(style, cwd, arg);
  if (!resolved) return;
  if (resolved->empty() || (*resolved)[0] != '/') std::abort();
  // What the storage will be handed must read as plain names from the top.
  if (!virtual_names(style, *resolved)) std::abort();
  auto parent = ftp::engine::parent_path(style, *resolved);
  if (!virtual_names(style, parent)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first NUL splits the input into the current folder and the argument.
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t split = all.find('\0');
  std::string_view cwd = split == std::string_view::npos ? "/" : all.substr(0, split);
  std::string_view arg = split == std::string_view::npos ? all : all.substr(split + 1);
  check(platform::PathStyle::Posix, cwd, arg);
  check(platform::PathStyle::Windows, cwd, arg);
  return 0;
}
