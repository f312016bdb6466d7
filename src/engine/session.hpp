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
#include <vector>

#include "engine/context.hpp"
#include "engine/events.hpp"
#include "engine/parser.hpp"
#include "engine/reply.hpp"
#include "engine/storage.hpp"

namespace asio {
class thread_pool;
}  // namespace asio

namespace tovask::ftp::engine {

class DataChannel;
struct TransferRequest;
struct TransferOutcome;

enum class LoginState { New, AwaitingPassword, LoggedIn };

// One control connection. Every member is touched only on the socket's strand,
// so the tasks of a session (the command loop, the writer, the idle watchdog
// and the data connections) need no lock between them.
class FtpSession : public std::enable_shared_from_this<FtpSession> {
 public:
  // What the server learns of a session's course, for its connection limits.
  struct Hooks {
    std::function<void(FtpSession*)> logged_in;  // the login succeeded
    std::function<void(FtpSession*)> ended;      // the session is over
  };

  FtpSession(asio::ip::tcp::socket socket, std::shared_ptr<const EngineContext> ctx, Hooks hooks);
  ~FtpSession();

  void start();
  // Closes the control connection without a reply. Any thread.
  void shutdown();

 private:
  enum class EndReason { None, Quit, ClientGone, ServerStop, Timeout, Failure };

  // Life of the connection (session.cpp). An idle session runs no coroutine:
  // it waits for input, for the idle deadline and, while replies are unsent,
  // for the socket with plain completion handlers, whose state is all here.
  void greeted(asio::error_code ec);
  // Arms the wait for the next bytes of a command line; no buffer is held.
  void wait_for_input();
  void on_readable(asio::error_code ec);
  // Handles the buffered complete lines in order, then waits for more. A
  // command that must wait (storage, login) goes on as a coroutine, which
  // calls this again once its final reply is queued.
  void serve_lines();
  // The length of the next complete line in `inbuf_`, its line end included;
  // 0 when none is complete (a line too long fails the session).
  std::size_t complete_line();
  void reader_ended();
  void arm_watchdog();
  void on_watchdog();
  void write_queued();
  // The closing reply is out: the connection ends.
  void close_after_farewell();
  void written(asio::error_code ec);
  void deliver(FtpReply reply, bool close_after = false);
  // A reply that a running transfer sends on its own: it counts as activity.
  void later_reply(FtpReply reply);
  void fail(FtpReply reply, EndReason reason);
  // An exception escaped a command or a task: it is logged, and the session
  // ends with the internal-error reply.
  void fail_inside(std::exception_ptr failure);
  void stop(EndReason reason);
  void task_started() { ++live_tasks_; }
  void task_ended();
  void touch();
  // Waits without holding a thread; returns early when the session stops.
  asio::awaitable<void> pause(std::chrono::milliseconds length);
  void report(PresenceEvent event);
  void report(DataEvent event);
  EventMeta next_meta();
  // Runs work as its own task on the strand, beside the command loop.
  void spawn_background(asio::awaitable<void> work);
  static asio::awaitable<void> guarded(std::shared_ptr<FtpSession> self,
                                       asio::awaitable<void> work);

  // Dispatch (commands.cpp). A command is handled to its final reply before
  // the next line is read; only data transfers go on beside. Most commands
  // are answered at once; the few that wait run as a coroutine of their own.
  // False when the command went on as a coroutine.
  bool handle_line(ParseResult& parsed);
  bool dispatch(Command& cmd);
  // Runs a command that waits as command_task; false, as dispatch returns then.
  bool wait_for(Command cmd);
  static asio::awaitable<void> command_task(std::shared_ptr<FtpSession> self, Command cmd);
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
  asio::awaitable<void> cmd_site_md5(const Command& cmd);
  // The resolved path, or the reply that refuses it.
  std::optional<std::string> resolve(std::string_view arg);

  // Data connections and transfers (commands_data.cpp).
  void cmd_passive(CommandKind kind);
  void cmd_abor();
  void cmd_transfer(Command& cmd);
  asio::awaitable<void> run_data_channel(std::shared_ptr<DataChannel> channel);
  asio::awaitable<void> wait_for_request(DataChannel& channel);
  asio::awaitable<void> perform_transfer(DataChannel& channel);
  // Opens a transfer's file off the network threads; on a failure the data
  // connection is closed and the failure answered.
  template <class Job>
  asio::awaitable<std::optional<platform::File>> open_transfer_file(Job job,
                                                                    asio::ip::tcp::socket& data);
  std::optional<platform::File> opened_for_transfer(StorageResult<platform::File> file,
                                                    asio::ip::tcp::socket& data);
  // The event and the 226 of a finished copy, or the reply of its failure.
  void finish_transfer(const TransferOutcome& outcome, DataEvent::Kind kind,
                       const std::string& path);
  asio::awaitable<void> transfer_retr(const TransferRequest& req, asio::ip::tcp::socket& data,
                                      asio::cancellation_slot stop);
  asio::awaitable<void> transfer_store(const TransferRequest& req, asio::ip::tcp::socket& data,
                                       asio::cancellation_slot stop);
  asio::awaitable<void> transfer_listing(const TransferRequest& req, asio::ip::tcp::socket& data,
                                         asio::cancellation_slot stop);
  void data_connection_opened();
  void data_connection_closed();

  asio::ip::tcp::socket socket_;
  std::shared_ptr<const EngineContext> ctx_;
  Hooks hooks_;
  Logger log_;
  std::string source_;
  asio::ip::tcp::endpoint local_;

  // Wire.
  std::string inbuf_;
  std::string outbox_;   // replies not yet handed to the socket
  std::string sending_;  // the replies the socket is writing
  bool writing_ = false;
  // The session ended without waiting for its pending write to come back.
  bool write_abandoned_ = false;
  // The command loop waits for the client to read its replies.
  bool reader_parked_ = false;
  bool farewell_wait_ = false;  // the watchdog guards a queued farewell
  asio::steady_timer idle_timer_;
  asio::steady_timer* pause_timer_ = nullptr;  // a pause in the command loop; a stop ends it
  std::chrono::steady_clock::time_point last_activity_;
  bool closing_ = false;  // a closing reply is queued: read no further lines
  bool command_running_ = false;
  // When the unfinished line in `inbuf_` began to arrive.
  std::optional<std::chrono::steady_clock::time_point> line_started_;
  bool stopped_ = false;
  EndReason end_reason_ = EndReason::None;
  int live_tasks_ = 0;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);

  // FtpSession state.
  LoginState state_ = LoginState::New;
  std::optional<std::string> username_;
  std::shared_ptr<const UserDetail> user_;
  std::shared_ptr<Storage> storage_;
  std::string cwd_ = "/";
  std::optional<std::string> rename_from_;
  std::uint64_t restart_offset_ = 0;
  bool transfer_active_ = false;
  bool control_tls_ = false;
  bool data_tls_ = false;
  std::uint64_t trace_id_ = 0;
  std::string trace_text_;
  std::string reported_user_ = "unknown";
  std::uint64_t event_sequence_ = 0;
  // The command slot and the abort signal of the latest PASV or EPSV.
  std::shared_ptr<DataChannel> data_slot_;
  std::shared_ptr<DataChannel> data_abort_;
  // Every prepared data connection that is not gone, so that stop() ends them.
  std::vector<std::shared_ptr<DataChannel>> data_channels_;
  int open_data_connections_ = 0;
  asio::ip::address peer_ip_;
};

}  // namespace tovask::ftp::engine

namespace tovask::ftp::engine {

FtpReply internal_error_reply();

}  // namespace tovask::ftp::engine
