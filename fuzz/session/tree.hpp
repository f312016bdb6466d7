#pragma once
// The folders a fuzzed session runs in, under a fresh temporary folder:
//
//   base/above.txt          beside the server's root
//   base/root/              the server's root
//   base/root/outside.txt
//   base/root/sibling/kept.txt
//   base/root/user/         the fuzzing user's folder, laid anew for each input,
//                           with links that point out of it
//
// Nothing a session does may change anything outside base/root/user.
#include <filesystem>
#include <string>
#include <vector>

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

 private:
  // Every entry outside the user's folder with what identifies its state, sorted.
  std::vector<std::string> outside_state() const;

  std::filesystem::path base_;
  std::vector<std::string> initial_;
};

}  // namespace tovask::fuzz
