#pragma once
#include <asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/live_view.hpp"
#include "engine/server.hpp"

namespace tovask::ftp::engine {

class FtpSession;

// The live sessions of one server, what its connection limits count
// (sessions in all, from each client (see client_key), and those not yet
// logged in) and what the live view shows of each. Sessions report from their
// own strands at a login, a waiting command and a transfer's start and end,
// never per chunk; the accept loop adds from the server's strand.
class SessionSet {
 public:
  // Counts a new connection from `peer` in, unless a limit turns it away.
  bool admit(const asio::ip::address& peer, const EngineSettings& limits);
  // The session of a connection admitted from `peer`, shown as `address`; it
  // counts as not yet logged in until logged_in.
  void add(const std::shared_ptr<FtpSession>& s, const asio::ip::address& peer,
           std::string address);
  void logged_in(FtpSession* s, const std::string& user);
  // Whether it was the last session.
  bool remove(FtpSession* s);
  std::vector<std::shared_ptr<FtpSession>> snapshot();
  std::size_t size();

  // The live view. `verb` names a static text; empty when the command is done.
  void command(FtpSession* s, std::string_view verb);
  // A transfer of `s` starts: it gets its id and shows until transfer_ended.
  void transfer_started(FtpSession* s, const std::shared_ptr<LiveTransfer>& t);
  void transfer_ended(FtpSession* s, const LiveTransfer* t);
  std::vector<SessionView> view();
  std::shared_ptr<FtpSession> find(std::uint64_t id);

 private:
  struct Entry {
    std::weak_ptr<FtpSession> session;
    asio::ip::address key;
    bool awaiting_login = true;
    std::uint64_t id = 0;
    std::string address;
    std::chrono::steady_clock::time_point connected;
    std::string user;
    std::string_view verb;
    std::vector<std::shared_ptr<const LiveTransfer>> transfers;
  };
  std::mutex mu_;
  std::unordered_map<FtpSession*, Entry> sessions_;
  std::map<asio::ip::address, std::size_t> per_client_;
  std::size_t admitted_ = 0;
  std::size_t awaiting_login_ = 0;
  std::uint64_t next_id_ = 0;
  std::uint64_t next_transfer_id_ = 0;
};

// Whether a new connection is turned away while `waiting` connections are
// not yet logged in: never below the soft limit, always at the cap, and in
// between when `draw` (in [0, 1)) falls below the share of the way from the
// one to the other.
bool too_many_unauthenticated(std::size_t waiting, const EngineSettings& limits, double draw);

}  // namespace tovask::ftp::engine
