/*
 * Keeps the connection counts and live-view records behind one mutex, which every SessionSet
 * method takes because sessions call in from their own strands. A connection passes through admit,
 * which counts it before it has an entry, then add, then logged_in if it gets that far, and
 * finally remove, which gives the counts back. Entries are keyed by the session's address and hold
 * it weakly, so the set keeps no session alive.
 */
#include "engine/session_set.hpp"

#include <algorithm>

#include "engine/client_key.hpp"
#include "engine/session.hpp"
#include "platform/random.hpp"

namespace tovask::ftp::engine {

namespace {

double draw_for(const EngineSettings& limits) {
  if (limits.admission_draw) return limits.admission_draw();
  // Dividing by 2^32 keeps the draw below 1: the largest value gives 4294967295 / 4294967296.
  return platform::secure_random_u32() / 4294967296.0;
}

}  // namespace

bool too_many_unauthenticated(std::size_t waiting, const EngineSettings& limits, double draw) {
  if (waiting >= limits.max_unauthenticated) return true;
  if (waiting < limits.unauthenticated_soft_limit) return false;
  // The two checks above leave soft limit <= waiting < cap, so the subtractions cannot wrap and
  // the divisor is not zero. With a soft limit of 10 and a cap of 20, 15 waiting gives 5 / 10 =
  // 0.5; exactly 10 gives 0, which no draw falls below.
  const double chance =
      static_cast<double>(waiting - limits.unauthenticated_soft_limit) /
      static_cast<double>(limits.max_unauthenticated - limits.unauthenticated_soft_limit);
  return draw < chance;
}

bool SessionSet::admit(const asio::ip::address& peer, const EngineSettings& limits) {
  std::lock_guard lock(mu_);
  auto [count, _] = per_client_.try_emplace(client_key(peer), 0);
  // Evaluation stops at the first limit hit, so a random number is drawn only once the soft limit
  // is reached.
  const bool refused = admitted_ >= limits.max_connections ||
                       count->second >= limits.max_connections_per_ip ||
                       (awaiting_login_ >= limits.unauthenticated_soft_limit &&
                        too_many_unauthenticated(awaiting_login_, limits, draw_for(limits)));
  if (refused) {
    // try_emplace may just have inserted this zero; erasing it keeps refused clients from filling
    // the map.
    if (count->second == 0) per_client_.erase(count);
    return false;
  }
  ++count->second;
  ++admitted_;
  ++awaiting_login_;
  return true;
}

void SessionSet::add(const std::shared_ptr<FtpSession>& s, const asio::ip::address& peer,
                     std::string address) {
  std::lock_guard lock(mu_);
  Entry entry;
  entry.session = s;
  // Must be the same peer that admit counted, since remove looks up the count by this key without
  // checking that it exists.
  entry.key = client_key(peer);
  entry.id = ++next_id_;
  entry.address = std::move(address);
  entry.connected = std::chrono::steady_clock::now();
  sessions_.emplace(s.get(), std::move(entry));
}

void SessionSet::logged_in(FtpSession* s, const std::string& user) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(s);
  // A repeated login must not lower the unsigned count twice.
  if (it == sessions_.end() || !it->second.awaiting_login) return;
  it->second.awaiting_login = false;
  it->second.user = user;
  --awaiting_login_;
}

bool SessionSet::remove(FtpSession* s) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(s);
  if (it == sessions_.end()) return false;
  auto count = per_client_.find(it->second.key);
  if (--count->second == 0) per_client_.erase(count);
  --admitted_;
  if (it->second.awaiting_login) --awaiting_login_;
  sessions_.erase(it);
  // True only for the call that takes out the last entry; a repeated remove returns false above.
  return sessions_.empty();
}

std::vector<std::shared_ptr<FtpSession>> SessionSet::snapshot() {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<FtpSession>> out;
  for (auto& [_, e] : sessions_) {
    if (auto live = e.session.lock()) out.push_back(std::move(live));
  }
  return out;
}

void SessionSet::command(FtpSession* s, std::string_view verb) {
  std::lock_guard lock(mu_);
  if (auto it = sessions_.find(s); it != sessions_.end()) it->second.verb = verb;
}

void SessionSet::transfer_started(FtpSession* s, const std::shared_ptr<LiveTransfer>& t) {
  std::lock_guard lock(mu_);
  t->id = ++next_transfer_id_;
  if (auto it = sessions_.find(s); it != sessions_.end()) it->second.transfers.push_back(t);
}

void SessionSet::transfer_ended(FtpSession* s, const LiveTransfer* t) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(s);
  if (it == sessions_.end()) return;
  std::erase_if(it->second.transfers, [t](const auto& mine) { return mine.get() == t; });
}

std::vector<SessionView> SessionSet::view() {
  std::vector<SessionView> out;
  {
    std::lock_guard lock(mu_);
    out.reserve(sessions_.size());
    for (const auto& [_, e] : sessions_) {
      SessionView v{e.id, e.address, std::nullopt, e.connected, SessionActivity::Idle, {}, {}};
      if (!e.awaiting_login) v.user = e.user;
      // A waiting command takes precedence, so a session running one before login shows as
      // Command.
      if (!e.verb.empty()) {
        v.activity = SessionActivity::Command;
        v.verb = e.verb;
      } else if (e.awaiting_login) {
        v.activity = SessionActivity::AwaitingLogin;
      }
      for (const auto& t : e.transfers) {
        // Relaxed is enough: the byte count is only displayed and orders no other data.
        v.transfers.push_back(TransferView{t->id, t->kind, t->path, t->name,
                                           t->bytes.load(std::memory_order_relaxed), t->total,
                                           t->began});
      }
      out.push_back(std::move(v));
    }
  }
  // The hash map has no useful order; ascending ids give the order of add. The copies are sorted
  // after the lock is released.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

std::shared_ptr<FtpSession> SessionSet::find(std::uint64_t id) {
  std::lock_guard lock(mu_);
  for (auto& [_, e] : sessions_) {
    // Also null when the entry remains but its session is already being destroyed.
    if (e.id == id) return e.session.lock();
  }
  return nullptr;
}

std::size_t SessionSet::size() {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

}  // namespace tovask::ftp::engine
