#pragma once
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/context.hpp"
#include "engine/control_connection.hpp"
#include "engine/data_connections.hpp"
#include "engine/events.hpp"
#include "engine/ftp_state.hpp"
#include "engine/parser.hpp"
#include "engine/reply.hpp"
#include "engine/stop_signal.hpp"
#include "engine/storage.hpp"

namespace tovask::ftp::engine {

class DataChannel;
class FtpSession;
class SessionSet;
struct LiveTransfer;
struct TransferRequest;
struct TransferOutcome;

// Held by each piece of work that keeps a session going: the command loop
// (reading, running a command or waiting for the client to read its
// replies), the watchdog, a data connection. The session ends once, when the
// last one goes; it also keeps the session's memory.
class SessionLife {
 public:
  explicit SessionLife(std::shared_ptr<FtpSession> session) : session_(std::move(session)) {}
  ~SessionLife();
  SessionLife(const SessionLife&) = delete;
  SessionLife& operator=(const SessionLife&) = delete;
  FtpSession& session() const { return *session_; }

 private:
  std::shared_ptr<FtpSession> session_;
};
using LifeToken = std::shared_ptr<SessionLife>;

// One control connection: the bytes on the wire (ControlConnection), the
// FTP conversation (FtpState), the data connections (DataConnections), and
// the commands over them. Every member is touched only on the socket's
// strand, so the work of a session needs no lock.
class FtpSession : public std::enable_shared_from_this<FtpSession> {
 public:
  // `set` learns of the session's course, for its connection limits and the
  // live view; the session leaves it when it ends.
  FtpSession(asio::ip::tcp::socket socket, std::shared_ptr<const EngineContext> ctx,
             std::weak_ptr<SessionSet> set);
  ~FtpSession();

  void start();
  // Closes the control connection without a reply. Any thread.
  void shutdown();
  // Ends the session as a server stop does, after a 421 to the client. Any thread.
  void cut_off();
  const std::string& source() const { return source_; }

 private:
  friend class SessionLife;
  friend class TransferShown;
  enum class EndReason { None, Quit, ClientGone, ServerStop, CutOff, Timeout, Failure };
  // Open: lines are read. Closing: a closing reply is queued, nothing more is
  // read. Stopped: everything ends.
  enum class Phase { Open, Closing, Stopped };

  // The course of the connection (session.cpp). An idle session runs no
  // coroutine: it waits for input and for its watchdog with plain completion
  // handlers that hold its life.
  void begin(LifeToken life);
  void wait_for_input(LifeToken life);
  void on_readable(asio::error_code ec);
  // Handles the buffered complete lines in order, then waits for more. A
  // command that must wait (storage, login) takes the loop's life with it and
  // hands it back to a fresh call once its final reply is queued.
  void serve_lines(LifeToken life);
  void arm_watchdog(LifeToken life);
  void on_watchdog(asio::error_code ec, LifeToken life);
  // Why an open session is closed by its watchdog now, if it is.
  std::optional<EndReason> watchdog_verdict();
  void wait_for_farewell(LifeToken life);
  void deliver(FtpReply reply, bool close_after = false);
  // Part of a reply, as deliver sends a whole one.
  void send_text(std::string_view bytes);
  // Waits until the client has read enough of its replies, or the session stops.
  asio::awaitable<void> room_for_replies();
  void write_queued();
  void written(asio::error_code ec);
  void close_after_farewell();
  // A reply that a running transfer sends on its own: it counts as activity.
  void later_reply(FtpReply reply);
  void fail(FtpReply reply, EndReason reason);
  // An exception escaped a command or a task: it is logged, and the session
  // ends with the internal-error reply.
  void fail_inside(std::exception_ptr failure);
  void stop(EndReason reason);
  // The last life token went: the end is reported, once.
  void ended();
  void touch();
  // Waits without holding a thread; returns early when the session stops.
  asio::awaitable<void> pause(std::chrono::milliseconds length);
  void report(PresenceEvent event);
  void report(DataEvent event);
  EventMeta next_meta();
  // Runs work beside the command loop, holding the session's life.
  void spawn_background(asio::awaitable<void> work);
  static asio::awaitable<void> guarded(LifeToken life, asio::awaitable<void> work);

  // Dispatch (commands.cpp). A command is handled to its final reply before
  // the next line is read; only data transfers go on beside. Most commands
  // are answered at once; the few that wait run as a coroutine of their own,
  // which takes `life`. False when the command went on as a coroutine.
  bool handle_line(ParseResult& parsed, LifeToken& life);
  bool dispatch(Command& cmd, LifeToken& life);
  bool wait_for(Command cmd, LifeToken& life);
  static asio::awaitable<void> command_task(LifeToken life, Command cmd);
  asio::awaitable<void> dispatch_waiting(Command& cmd);

  // Session and login commands (commands_login.cpp).
  void cmd_user(Command& cmd);
  asio::awaitable<void> cmd_pass(Command& cmd);
  void cmd_help();
  void cmd_feat();
  void cmd_stat_status();
  void cmd_opts(const Command& cmd);

  // Transfer parameters, folders and files (commands_files.cpp).
  void cmd_rest(const Command& cmd);
  void cmd_pwd();
  void cmd_cdup();
  // The commands that make one storage call on one path and answer from it.
  asio::awaitable<void> cmd_path(const Command& cmd);
  asio::awaitable<void> cmd_rnto(const Command& cmd);
  asio::awaitable<void> cmd_mfmt(const Command& cmd);
  asio::awaitable<void> cmd_site_md5(const Command& cmd);
  // STAT of a folder: its LIST lines as a reply, written as they are read.
  asio::awaitable<void> cmd_stat_path(const Command& cmd);
  // The resolved path, or the reply that refuses it.
  std::optional<std::string> resolve(std::string_view arg);

  // Data connections and transfers (commands_data.cpp).
  void cmd_passive(CommandKind kind);
  asio::awaitable<void> cmd_abor();
  asio::awaitable<void> cmd_quit();
  void cmd_transfer(Command& cmd);
  asio::awaitable<void> run_data_channel(std::shared_ptr<DataChannel> channel);
  asio::awaitable<void> wait_for_request(DataChannel& channel);
  asio::awaitable<void> perform_transfer(DataChannel& channel);
  // Opens a transfer's file off the network threads; on a failure the data
  // connection is closed and the failure answered.
  template <class Job>
  asio::awaitable<std::optional<platform::File>> open_transfer_file(Job job,
                                                                    asio::ip::tcp::socket& data,
                                                                    CommandKind kind);
  std::optional<platform::File> opened_for_transfer(StorageResult<platform::File> file,
                                                    asio::ip::tcp::socket& data, CommandKind kind);
  // The event and the 226 of a finished copy, or the reply of its failure.
  void finish_transfer(const TransferOutcome& outcome, DataEvent::Kind kind,
                       const std::string& path);
  // Each copy shows in the live view (TransferShown) while it runs.
  asio::awaitable<void> transfer_retr(const TransferRequest& req, asio::ip::tcp::socket& data,
                                      DataChannel& channel);
  asio::awaitable<void> transfer_store(const TransferRequest& req, asio::ip::tcp::socket& data,
                                       DataChannel& channel);
  asio::awaitable<void> transfer_listing(const TransferRequest& req, asio::ip::tcp::socket& data,
                                         DataChannel& channel);
  // Ends a running copy that has stalled (StallWatch in commands_data.cpp).
  std::function<void()> on_stall(DataChannel& channel);
  // Tells the live view what the session does: a waiting command, or none.
  void show_command(std::string_view verb);

  bool stopped() const { return phase_ == Phase::Stopped; }

  ControlConnection conn_;
  std::shared_ptr<const EngineContext> ctx_;
  std::weak_ptr<SessionSet> set_;
  Logger log_;
  std::string source_;
  asio::ip::tcp::endpoint local_;
  asio::ip::address peer_ip_;

  // The course of the session.
  std::weak_ptr<SessionLife> life_;  // mints tokens for new work while the session lives
  Phase phase_ = Phase::Open;
  EndReason end_reason_ = EndReason::None;
  StopSignal stop_;
  // Seen by jobs on the blocking pools, which outlive nothing of the session.
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  // The idle, login, line and farewell deadlines.
  asio::steady_timer watchdog_;
  // Wakes a reply written in parts when the client has read the last ones.
  asio::steady_timer room_;
  std::chrono::steady_clock::time_point connected_;
  std::chrono::steady_clock::time_point last_activity_;
  // The command loop waits for the client to read its replies.
  LifeToken parked_;
  // The command loop waits for input. Its life is kept here, not in the
  // wait's handler: a wait on a closed socket may never come back (Wine,
  // while a send to the same socket is pending), and a stop must not wait.
  LifeToken reading_;
  // The command being handled: a session that works is not idle.
  std::optional<CommandKind> running_;

  FtpState ftp_;
  DataConnections data_;
  std::uint64_t trace_id_ = 0;
  std::string trace_text_;
  std::uint64_t event_sequence_ = 0;
};

}  // namespace tovask::ftp::engine

namespace tovask::ftp::engine {

FtpReply internal_error_reply();

}  // namespace tovask::ftp::engine
