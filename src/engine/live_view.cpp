/*
 * Gives other threads a view of the serving server's sessions through a weak pointer, so the view
 * itself never keeps a stopped server's set alive; with no set attached, lookups come back empty
 * or false.
 */
#include "engine/live_view.hpp"

#include "engine/session.hpp"
#include "engine/session_set.hpp"

namespace tovask::ftp::engine {

std::shared_ptr<SessionSet> LiveSessions::current() const {
  std::lock_guard lock(mu_);
  return sessions_.lock();
}

std::vector<SessionView> LiveSessions::snapshot() const {
  // The mutex covers only the pointer copy; `set` then stays alive even if detach runs meanwhile.
  auto set = current();
  if (!set) return {};
  return set->view();
}

bool LiveSessions::cut_off(std::uint64_t id) const {
  auto set = current();
  if (!set) return false;
  auto session = set->find(id);
  if (!session) return false;
  session->cut_off();
  return true;
}

void LiveSessions::attach(const std::shared_ptr<SessionSet>& sessions) {
  std::lock_guard lock(mu_);
  sessions_ = sessions;
}

void LiveSessions::detach() {
  std::lock_guard lock(mu_);
  sessions_.reset();
}

std::string transfer_display_name(std::string_view path) {
  // Both separators: a Windows server's paths use either.
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const std::size_t cut = path.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // "/a/b/" gives "b"; "/" leaves nothing after the cut and is shown whole.
  if (last.empty() || last == "." || last == "..") return std::string(path);
  return std::string(last);
}

}  // namespace tovask::ftp::engine
