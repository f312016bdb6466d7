#pragma once
#include <asio/ip/address.hpp>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/server.hpp"

namespace tovask::ftp::engine {

class FtpSession;

// The live sessions of one server and what its connection limits count:
// sessions in all, from each client (see client_key), and those not yet
// logged in. Sessions report from their own strands, the accept loop adds
// from the server's strand.
class SessionSet {
 public:
  // Counts a new connection from `peer` in, unless a limit turns it away.
  bool admit(const asio::ip::address& peer, const EngineSettings& limits);
  // The session of a connection admitted from `peer`; it counts as not yet
  // logged in until logged_in.
  void add(const std::shared_ptr<FtpSession>& s, const asio::ip::address& peer);
  void logged_in(FtpSession* s);
  void remove(FtpSession* s);
  std::vector<std::shared_ptr<FtpSession>> snapshot();
  std::size_t size();

 private:
  struct Entry {
    std::weak_ptr<FtpSession> session;
    asio::ip::address key;
    bool awaiting_login = true;
  };
  std::mutex mu_;
  std::unordered_map<FtpSession*, Entry> sessions_;
  std::map<asio::ip::address, std::size_t> per_client_;
  std::size_t admitted_ = 0;
  std::size_t awaiting_login_ = 0;
};

// Whether a new connection is turned away while `waiting` connections are
// not yet logged in: never below the soft limit, always at the cap, and in
// between when `draw` (in [0, 1)) falls below the share of the way from the
// one to the other.
bool too_many_unauthenticated(std::size_t waiting, const EngineSettings& limits, double draw);

}  // namespace tovask::ftp::engine
