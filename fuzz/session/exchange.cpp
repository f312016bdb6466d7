#include "session/exchange.hpp"

#include <poll.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "session/control_client.hpp"
#include "session/leak_watch.hpp"
#include "session/script.hpp"
#include "session/sockets.hpp"
#include "session/timing.hpp"

namespace tovask::fuzz {

namespace {

// What the data connections of one input may receive in all: a few
// downloads of the large file (large_file.hpp) and the small ones besides.
constexpr std::uint64_t kDataBudget = 24 << 20;

struct Client {
  std::unique_ptr<ControlClient> control;
  Clock::time_point opened_at;
  // Once it was cut off or the server stopped: when every connection of
  // the client must have ended, and what happened.
  std::optional<Clock::time_point> must_end_by;
  std::string doom;
};

class Exchange {
 public:
  Exchange(std::uint16_t port, const Plan& plan, const ServerControls& controls)
      : port_(port),
        plan_(plan),
        controls_(controls),
        secrets_(unsent(plan.secrets, plan.stream)),
        budget_{kDataBudget},
        steps_(read_script(plan.stream)) {}

  Outcome run() {
    start_ = last_news_ = Clock::now();
    if (!open(0)) {
      fail("cannot connect to the server");
      return std::move(out_);
    }
    while (out_.error.empty() && step()) {
    }
    for (auto& c : clients_) {
      if (c.control && out_.error.empty() && !c.control->greeted() && !excused(c)) {
        fail(c.control->setup().name + ": connection ended without a greeting");
      }
    }
    report();
    return std::move(out_);
  }

 private:
  const ControlClient& first() const { return *clients_[0].control; }
  Client& current() { return clients_[current_]; }

  bool open(std::size_t i) {
    const bool second = i == 1;
    const std::uint32_t source = second && !plan_.second_shares_address && can_bind(kSecondClient)
                                     ? kSecondClient
                                     : kFirstClient;
    ClientSetup setup{second ? "second session" : "first session",
                      source,
                      {plan_.chunks[0], plan_.chunks[1]},
                      plan_.paced,
                      plan_.data,
                      plan_.payload};
    Client& c = clients_[i];
    c.control = std::make_unique<ControlClient>(std::move(setup), secrets_, budget_);
    c.opened_at = Clock::now();
    const bool started = c.control->open(port_);
    // A client that comes after the stop finds the port closed, as it should.
    if (stopped_) doom(c, "came after the server stopped");
    return started;
  }

  // A client whose greeting may be missing: the script ended its session first.
  bool excused(const Client& c) const { return c.must_end_by.has_value(); }

  // One poll round; false once the exchange is over.
  bool step() {
    const auto now = Clock::now();
    if (!check_clients(now)) return false;
    const bool in_time = now < deadline();
    if (!in_time && !first().greeted() && !excused(clients_[0])) {
      fail("first session: no greeting in time");
      return false;
    }
    if (in_time) advance_script(now);
    for (auto& c : clients_) {
      if (c.control && c.must_end_by) c.control->keep_alive(now);
    }
    if (!out_.error.empty() || finished(now, in_time)) return false;

    std::vector<pollfd> fds;
    std::array<std::size_t, 2> first_fd{};
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      first_fd[i] = fds.size();
      if (clients_[i].control) clients_[i].control->add_polls(fds, now, last_news_);
    }
    const auto until = wake_at(now, in_time);
    const auto timeout = std::chrono::ceil<milliseconds>(until - now).count();
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long>(timeout, 0, 1000))) < 0) {
      return would_block();
    }
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      if (clients_[i].control) clients_[i].control->serve(&fds[first_fd[i]], now, last_news_);
    }
    return true;
  }

  Clock::time_point deadline() const {
    return start_ + (clients_[0].control->greeted() ? kLimit : kGreetingLimit);
  }

  // Errors the clients saw, greetings that never came, and connections
  // still open after their session was ended; false on a finding.
  bool check_clients(Clock::time_point now) {
    for (auto& c : clients_) {
      if (!c.control) continue;
      if (!c.control->error().empty()) fail(c.control->error());
      if (c.must_end_by && now >= *c.must_end_by && !c.control->all_ended()) {
        fail(c.control->setup().name + ": a connection is still open " +
             std::to_string(kEndLimit.count()) + " ms after the session " + c.doom);
      }
      if (!c.control->greeted() && !c.control->ended() && !excused(c) &&
          now >= c.opened_at + kGreetingLimit) {
        fail(c.control->setup().name + ": no greeting in time");
      }
    }
    return out_.error.empty();
  }

  // Runs the steps of the script that may run now. A step waits until the
  // bytes before it went out; an operation also waits for the server to
  // fall quiet, so that it lands where the input put it, and for every
  // greeting: a greeted session is one the live view shows.
  void advance_script(Clock::time_point now) {
    while (next_step_ < steps_.size() && current().control->all_sent()) {
      const Step& s = steps_[next_step_];
      if (s.op == Op::Send) {
        current().control->queue(s.bytes);
      } else {
        if (now < quiet_after() || !greetings_in()) return;
        run(s.op, now);
      }
      ++next_step_;
    }
  }

  Clock::time_point quiet_after() const { return last_news_ + (owed() ? kOpPatience : kQuiet); }

  bool greetings_in() const {
    return std::all_of(clients_.begin(), clients_.end(), [](const Client& c) {
      return !c.control || c.control->greeted() || c.control->ended();
    });
  }

  bool owed() const {
    return std::any_of(clients_.begin(), clients_.end(),
                       [](const Client& c) { return c.control && c.control->owes(); });
  }

  void run(Op op, Clock::time_point now) {
    switch (op) {
      case Op::First:
        current_ = 0;
        break;
      case Op::Second:
        if (!clients_[1].control && !open(1) && !stopped_)
          fail("cannot connect the second session");
        current_ = 1;
        break;
      case Op::Cross:
        connect_across();
        break;
      case Op::CutOff:
        // Whatever the server answers, the session must end: a greeted
        // session that the cut-off did not find has ended already.
        controls_.cut_off(current().control->address());
        doom(current(), "was cut off");
        break;
      case Op::Stop:
        controls_.stop();
        stopped_ = true;
        out_.stopped = true;
        for (auto& c : clients_) {
          if (c.control) doom(c, "saw the server stop");
        }
        break;
      case Op::StallShort:
        current().control->stall_data(kShortStall);
        break;
      case Op::StallLong:
        current().control->stall_data(kLongStall);
        break;
      case Op::Wait:
      case Op::Send:
        break;
    }
    last_news_ = now;
  }

  // The current client connects to the port offered last to the other one.
  void connect_across() {
    const Client& other = clients_[1 - current_];
    if (!other.control || !other.control->last_port()) return;
    const std::uint16_t port = *other.control->last_port();
    ControlClient& self = *current().control;
    // A port drawn again for this client's own session is no stranger's.
    if (self.was_offered(port)) return;
    const bool apart = self.setup().source != other.control->setup().source;
    self.connect_stranger(port, apart);
    if (apart) out_.stranger_sent = true;
  }

  void doom(Client& c, std::string what) {
    if (c.must_end_by) return;
    c.must_end_by = Clock::now() + kEndLimit;
    c.doom = std::move(what);
  }

  bool finished(Clock::time_point now, bool in_time) const {
    // Connections that must end are waited for, to their limit.
    for (const auto& c : clients_) {
      if (c.control && c.must_end_by && !c.control->all_ended()) return false;
    }
    if (!in_time) return true;
    const bool script_done = next_step_ == steps_.size();
    bool all_ended = true, all_sent = script_done;
    for (const auto& c : clients_) {
      if (!c.control) continue;
      all_ended = all_ended && c.control->all_ended();
      all_sent = all_sent && c.control->all_sent();
    }
    if (script_done && all_ended) return true;
    return first().greeted() && all_sent && now >= quiet_end();
  }

  Clock::time_point quiet_end() const {
    return last_news_ + (plan_.linger ? kLinger : owed() ? kOwedQuiet : kQuiet);
  }

  // When poll should return at the latest.
  Clock::time_point wake_at(Clock::time_point now, bool in_time) const {
    Clock::time_point at = in_time ? std::min(deadline(), quiet_end()) : now + kEndLimit;
    if (in_time && next_step_ < steps_.size()) at = std::min(at, quiet_after());
    for (const auto& c : clients_) {
      if (!c.control) continue;
      if (auto t = c.control->wake_at(now, last_news_)) at = std::min(at, *t);
      if (!c.must_end_by) continue;
      at = std::min(at, *c.must_end_by);
      if (auto t = c.control->next_keep_alive()) at = std::min(at, *t);
    }
    return at;
  }

  void report() {
    for (const auto& c : clients_) {
      if (!c.control) continue;
      if (c.control->greeted()) ++out_.greeted;
      if (&c != &clients_[0]) out_.received += "\n--- " + c.control->setup().name + " ---\n";
      out_.received += c.control->received();
    }
  }

  void fail(std::string why) {
    if (out_.error.empty()) out_.error = std::move(why);
  }

  std::uint16_t port_;
  const Plan& plan_;
  const ServerControls& controls_;
  const std::vector<std::string> secrets_;  // those the input did not send itself
  DataBudget budget_;
  const std::vector<Step> steps_;
  std::size_t next_step_ = 0;
  std::array<Client, 2> clients_;  // the second one connects when the script first uses it
  std::size_t current_ = 0;
  Clock::time_point start_, last_news_;
  bool stopped_ = false;
  Outcome out_;
};

}  // namespace

Outcome run_exchange(std::uint16_t port, const Plan& plan, const ServerControls& controls) {
  return Exchange(port, plan, controls).run();
}

}  // namespace tovask::fuzz
