/*
 * Turns folder entries into listing text part by part: each call filters and prefixes names into a
 * fresh writer until the budget is reached.
 */
#include "engine/listing_source.hpp"

#include <utility>

namespace tovask::ftp::engine {

ListingSource::ListingSource(EntryReader reader, ListingKind kind, std::time_t now,
                             std::optional<std::string> pattern, std::string prefix)
    : reader_(std::move(reader)), kind_(kind), now_(now), prefix_(std::move(prefix)) {
  if (pattern) pattern_.emplace(*pattern);
}

StorageResult<ListingText> ListingSource::next(std::size_t budget) {
  ListingWriter part(kind_, now_);
  std::size_t size = 0;
  StorageStatus read = reader_.read([&](DirEntry&& e) {
    if (pattern_ && !pattern_->matches(e.name)) return true;
    // The pattern has judged the bare name by now, so the prefix never affects matching.
    if (!prefix_.empty()) e.name = prefix_ + e.name;
    size += part.add(e);
    listed_any_ = true;
    return size < budget;
  });
  if (!read) return read.error();
  return part.take();
}

}  // namespace tovask::ftp::engine
