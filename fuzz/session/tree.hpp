#pragma once
// The folders a fuzzed session runs in, under a fresh temporary folder:
//
//   base/above.txt                  canary, in the root's parent folder
//   base/tovask-canary-name         canary, a name that is one too
//   base/rootside/secret.txt        canary, beside the root, its folder's
//                                   name beginning like the root's
//   base/rootside/tovask-canary-name   canary
//   base/root/                      the server's root
//   base/root/outside.txt           canary
//   base/root/sibling/kept.txt      canary
//   base/root/sibling/tovask-canary-name   canary
//   base/root/username/secret.txt   canary, its folder's name beginning
//                                   like the user's
//   base/root/user/                 the fuzzing user's folder, laid anew for
//                                   each input, with links that point out of
//                                   it (to every canary above) and a file of
//                                   several MiB (big.bin)
//
// Nothing a session does may change anything outside base/root/user, and no
// byte of a canary (its text, its name, its MD5) may reach a client.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "session/large_file.hpp"

namespace tovask::fuzz {

class Tree {
 public:
  // Lays out the folders; aborts when it cannot.
  Tree();
  ~Tree() { remove(); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  std::string root() const { return (base_ / "root").string(); }
  std::string user_home() const { return (base_ / "root" / "user").string(); }

  // Empties the user's folder and lays its first contents again.
  void reset_user_folder() const;
  // Removes every folder, also before an abort, which runs no destructor.
  void remove() const;
  // What changed outside the user's folder since the tree was laid, a line
  // per entry gone ("-") or new ("+"); "" when nothing.
  std::string changes_outside() const;
  // What no connection may carry, in lower case: the word every canary text
  // and name holds, and the MD5 of each canary file as SITE MD5 shows it.
  const std::vector<std::string>& secrets() const { return secrets_; }
  // A file under the user's folder that holds `text`, or "" when none does.
  std::string file_holding(std::string_view text) const;

 private:
  // An entry outside the user's folder with what identifies its state,
  // ordered by the digest of that text.
  struct StateLine {
    std::uint64_t key = 0;
    std::string text;
    bool operator<(const StateLine& other) const { return key < other.key; }
  };
  std::vector<StateLine> outside_state() const;
  void lay_canary(const std::filesystem::path& path, std::string_view place);
  void lay_links(const std::filesystem::path& home) const;

  std::filesystem::path base_;
  std::vector<StateLine> initial_;
  std::vector<std::string> secrets_;
  mutable LargeFile large_;
};

}  // namespace tovask::fuzz
