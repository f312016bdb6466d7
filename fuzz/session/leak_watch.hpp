#pragma once
// Watches what one connection carries for byte strings that must never
// reach a client: the canaries laid outside the user's folder (tree.hpp).
//
// Built without comparison tracing (CMakeLists.txt): the fuzzer would
// otherwise learn the canaries from these searches and write them into its
// inputs, and a server may well echo what it was sent.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovask::fuzz {

// Whether `text` holds `needle`, ASCII letters of `text` taken as lower case
// when `fold_case`.
bool contains(std::string_view text, std::string_view needle, bool fold_case = false);

// The secrets of `all` that `sent` does not hold in any case: a client that
// named a secret itself may get it echoed, which leaks nothing.
std::vector<std::string> unsent(const std::vector<std::string>& all, std::string_view sent);

class LeakWatch {
 public:
  // `secrets` must outlive the watch.
  explicit LeakWatch(const std::vector<std::string>& secrets);

  // Takes the connection's next bytes; returns the first secret found,
  // also one cut across two pieces.
  std::optional<std::string> feed(std::string_view bytes);

 private:
  const std::vector<std::string>* secrets_;
  std::size_t longest_ = 0;
  std::string tail_;  // the last bytes fed, one fewer than the longest secret
};

}  // namespace tovask::fuzz
