/*
 * Counts the ports of each client key under one mutex: take() adds a place or refuses, and the
 * ticket's reset() returns it through give_back().
 */
#include "engine/passive_budget.hpp"

#include "engine/client_key.hpp"

namespace tovask::ftp::engine {

PassiveBudget::Ticket& PassiveBudget::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    reset();
    budget_ = std::move(other.budget_);
    key_ = other.key_;
  }
  return *this;
}

void PassiveBudget::Ticket::reset() {
  // Emptying budget_ first makes a second reset() do nothing, so one place is never returned
  // twice.
  if (auto budget = std::move(budget_)) budget->give_back(key_);
}

PassiveBudget::Ticket PassiveBudget::take(const asio::ip::address& peer) {
  const asio::ip::address key = client_key(peer);
  std::lock_guard lock(mu_);
  auto [count, _] = held_.try_emplace(key, 0);
  if (count->second >= per_client_) {
    // With a limit of 0 the entry just made is removed, so no zero count stays.
    if (count->second == 0) held_.erase(count);
    return {};
  }
  ++count->second;
  return Ticket(shared_from_this(), key);
}

std::size_t PassiveBudget::held(const asio::ip::address& peer) const {
  std::lock_guard lock(mu_);
  auto count = held_.find(client_key(peer));
  return count == held_.end() ? 0 : count->second;
}

void PassiveBudget::give_back(const asio::ip::address& key) {
  std::lock_guard lock(mu_);
  auto count = held_.find(key);
  if (count != held_.end() && --count->second == 0) held_.erase(count);
}

}  // namespace tovask::ftp::engine
