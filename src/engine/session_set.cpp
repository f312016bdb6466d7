#include "engine/session_set.hpp"

#include "engine/client_key.hpp"
#include "engine/session.hpp"
#include "platform/random.hpp"

namespace tovask::ftp::engine {

namespace {

double draw_for(const EngineSettings& limits) {
  if (limits.admission_draw) return limits.admission_draw();
  return platform::secure_random_u32() / 4294967296.0;
}

}  // namespace

bool too_many_unauthenticated(std::size_t waiting, const EngineSettings& limits, double draw) {
  if (waiting >= limits.max_unauthenticated) return true;
  if (waiting < limits.unauthenticated_soft_limit) return false;
  const double chance =
      static_cast<double>(waiting - limits.unauthenticated_soft_limit) /
      static_cast<double>(limits.max_unauthenticated - limits.unauthenticated_soft_limit);
  return draw < chance;
}

bool SessionSet::admit(const asio::ip::address& peer, const EngineSettings& limits) {
  std::lock_guard lock(mu_);
  auto [count, _] = per_client_.try_emplace(client_key(peer), 0);
  const bool refused = admitted_ >= limits.max_connections ||
                       count->second >= limits.max_connections_per_ip ||
                       (awaiting_login_ >= limits.unauthenticated_soft_limit &&
                        too_many_unauthenticated(awaiting_login_, limits, draw_for(limits)));
  if (refused) {
    if (count->second == 0) per_client_.erase(count);
    return false;
  }
  ++count->second;
  ++admitted_;
  ++awaiting_login_;
  return true;
}

void SessionSet::add(const std::shared_ptr<FtpSession>& s, const asio::ip::address& peer) {
  std::lock_guard lock(mu_);
  sessions_.emplace(s.get(), Entry{s, client_key(peer)});
}

void SessionSet::logged_in(FtpSession* s) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(s);
  if (it == sessions_.end() || !it->second.awaiting_login) return;
  it->second.awaiting_login = false;
  --awaiting_login_;
}

void SessionSet::remove(FtpSession* s) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(s);
  if (it == sessions_.end()) return;
  auto count = per_client_.find(it->second.key);
  if (--count->second == 0) per_client_.erase(count);
  --admitted_;
  if (it->second.awaiting_login) --awaiting_login_;
  sessions_.erase(it);
}

std::vector<std::shared_ptr<FtpSession>> SessionSet::snapshot() {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<FtpSession>> out;
  for (auto& [_, e] : sessions_) {
    if (auto live = e.session.lock()) out.push_back(std::move(live));
  }
  return out;
}

std::size_t SessionSet::size() {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

}  // namespace tovask::ftp::engine
