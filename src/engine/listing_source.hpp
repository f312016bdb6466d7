#pragma once
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>

#include "engine/listing.hpp"
#include "engine/storage.hpp"
#include "engine/wildcard.hpp"

namespace tovask::ftp::engine {

// A listing written as it is sent: the entries of one open folder, or those
// of them whose names match a pattern, a part at a time, in the order the
// folder gives them. Only the part in hand is held, whatever the folder's
// size. Each call blocks on the folder; run it off the network threads.
class ListingSource {
 public:
  // `prefix` goes before each name (NLST of a pattern names its entries with
  // the folder part as the client wrote it).
  ListingSource(EntryReader reader, ListingKind kind, std::time_t now,
                std::optional<std::string> pattern = std::nullopt, std::string prefix = {});

  // The next part, about `budget` bytes of text (one line more at most);
  // empty at the end.
  StorageResult<ListingText> next(std::size_t budget);
  // Whether an entry went into a part so far.
  bool listed_any() const { return listed_any_; }

 private:
  EntryReader reader_;
  ListingKind kind_;
  std::time_t now_;
  std::optional<Wildcard> pattern_;
  std::string prefix_;
  bool listed_any_ = false;
};

}  // namespace tovask::ftp::engine
