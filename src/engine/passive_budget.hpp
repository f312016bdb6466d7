#pragma once
#include <asio/ip/address.hpp>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

namespace tovask::ftp::engine {

// The passive ports that one client address may hold at once, across all of
// its sessions: those still waiting for their data connection and those in
// the quarantine. The range is small and shared by everyone, so one client
// asking for port after port, from many sessions or again after a reconnect,
// must not leave others without one. Clients are told apart by client_key.
class PassiveBudget : public std::enable_shared_from_this<PassiveBudget> {
 public:
  // One held port of one client. It goes with the port (the listener, then
  // the quarantine) and gives its place back when destroyed or reset.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept = default;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket() { reset(); }
    explicit operator bool() const { return budget_ != nullptr; }
    void reset();

   private:
    friend class PassiveBudget;
    Ticket(std::shared_ptr<PassiveBudget> budget, asio::ip::address key)
        : budget_(std::move(budget)), key_(key) {}

    std::shared_ptr<PassiveBudget> budget_;
    asio::ip::address key_;
  };

  explicit PassiveBudget(std::size_t per_client) : per_client_(per_client) {}

  // A ticket for one more port of the client at `peer`; an empty one when
  // that client already holds its share. Any thread.
  Ticket take(const asio::ip::address& peer);
  // How many ports the client at `peer` holds now.
  std::size_t held(const asio::ip::address& peer) const;

 private:
  void give_back(const asio::ip::address& key);

  const std::size_t per_client_;
  mutable std::mutex mu_;
  std::map<asio::ip::address, std::size_t> held_;  // no entry for a client holding none
};

}  // namespace tovask::ftp::engine
