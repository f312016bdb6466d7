#include "platform/confined_dir.hpp"

#include <utility>

namespace tovask::platform {

// The same on every system: a folder's entries read in one go.
int ConfinedDir::each_entry(Names rel, const std::function<void(NamedStat&&)>& each) const {
  DirReader reader;
  if (int e = open_entries(rel, reader)) return e;
  return reader.read([&each](NamedStat&& entry) {
    each(std::move(entry));
    return true;
  });
}

}  // namespace tovask::platform
