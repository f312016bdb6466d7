/*
 * Takes each parsed control line to its reply, or to the coroutine that will send one. handle_line
 * answers lines that did not parse and passes commands to dispatch, which checks the login and
 * then either acts at once or hands the command to wait_for. That moves the session's LifeToken
 * into command_task, which runs dispatch_waiting and afterwards posts serve_lines to go on
 * reading. The bool returned along this path says who holds the token: true leaves it with the
 * caller, false means it has moved and the caller must not use it.
 */
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "engine/session.hpp"

namespace tovask::ftp::engine {

bool FtpSession::handle_line(ParseResult& parsed, LifeToken& life) {
  if (auto* err = std::get_if<ParseError>(&parsed)) {
    switch (err->kind) {
      case ParseError::Kind::InvalidUtf8:
        fail(reply(500, "Invalid UTF8 in command"), EndReason::Failure);
        break;
      case ParseError::Kind::UnknownCommand:
        // Before login an unknown word gets the same 530 as a known command that needs a login.
        if (!ftp_.logged_in()) {
          deliver(reply(530, "Please authenticate"));
        } else {
          deliver(reply(500, "Command not implemented"));
        }
        break;
      case ParseError::Kind::InvalidParameter:
        // A command that needs a login gets 530 here, as dispatch would answer it, even though its
        // parameter is bad too. When the error names no command, the reply is 501.
        if (!ftp_.logged_in() && err->command && !allowed_before_login(*err->command)) {
          deliver(reply(530, "Please authenticate"));
        } else {
          deliver(reply(501, "Invalid Parameter"));
        }
        break;
    }
    // True also after fail(): the token was not handed on, so the caller still has it.
    return true;
  }
  return dispatch(std::get<Command>(parsed), life);
}

bool FtpSession::dispatch(Command& cmd, LifeToken& life) {
  if (!ftp_.logged_in() && !allowed_before_login(cmd.kind)) {
    deliver(reply(530, "Please authenticate"));
    return true;
  }
  // There is no default: a kind without a case would return true with no reply sent. A new kind
  // that waits also needs a look at dispatch_waiting, whose default passes it to cmd_path.
  switch (cmd.kind) {
    case CommandKind::User:
      cmd_user(cmd);
      break;
    case CommandKind::Pass:
    case CommandKind::Cwd:
    case CommandKind::Mkd:
    case CommandKind::Rmd:
    case CommandKind::Dele:
    case CommandKind::Rnfr:
    case CommandKind::Size:
    case CommandKind::Mdtm:
    case CommandKind::Mfmt:
    case CommandKind::Mlst:
    case CommandKind::Rnto:
    case CommandKind::SiteMd5:
    case CommandKind::Abor:
      return wait_for(std::move(cmd), life);
    case CommandKind::Acct:
      deliver(reply(530, "Rejected"));
      break;
    case CommandKind::Quit:
      // An end reason recorded earlier is kept.
      if (end_reason_ == EndReason::None) end_reason_ = EndReason::Quit;
      // A running transfer ends first, and its final reply comes before 221.
      if (!data_.empty()) return wait_for(std::move(cmd), life);
      deliver(reply(221, "Bye!"), true);
      break;
    case CommandKind::Noop:
      deliver(reply(200, "Successfully did nothing"));
      break;
    case CommandKind::Help:
      cmd_help();
      break;
    case CommandKind::Feat:
      cmd_feat();
      break;
    case CommandKind::Syst:
      deliver(reply(215, "UNIX Type: L8"));
      break;
    case CommandKind::Stat:
      if (cmd.has_arg()) return wait_for(std::move(cmd), life);
      cmd_stat_status();
      break;
    case CommandKind::Opts:
      cmd_opts(cmd);
      break;
    case CommandKind::Auth:
      deliver(reply(502, "TLS/SSL not configured"));
      break;
    case CommandKind::Pbsz:
      deliver(reply(200, "OK"));
      break;
    case CommandKind::Prot:
      deliver(reply(502, "TLS/SSL not configured"));
      break;
    case CommandKind::Ccc:
      deliver(reply(502, "CCC not implemented"));
      break;
    case CommandKind::Type:
      deliver(reply(200, "Always in binary mode"));
      break;
    case CommandKind::Stru:
      // The match is exact: an argument of "f" gets 504.
      if (cmd.arg == "F") {
        deliver(reply(200, "In File structure mode"));
      } else {
        deliver(reply(504, "Only File structure mode is supported"));
      }
      break;
    case CommandKind::Mode:
      if (cmd.arg == "S") {
        deliver(reply(200, "Using Stream transfer mode"));
      } else {
        deliver(reply(504, "Only Stream transfer mode is supported"));
      }
      break;
    case CommandKind::Allo:
      deliver(reply(202, "Ignored"));
      break;
    case CommandKind::Rest:
      cmd_rest(cmd);
      break;
    case CommandKind::Pwd:
      cmd_pwd();
      break;
    case CommandKind::Cdup:
      cmd_cdup();
      break;
    case CommandKind::Pasv:
    case CommandKind::Epsv:
      cmd_passive(cmd.kind);
      break;
    case CommandKind::Port:
      // Active mode is never offered: a server that connects out on a
      // client's word can be aimed at third parties.
      deliver(reply(502, "Active mode not enabled."));
      break;
    // These do not go through wait_for: cmd_transfer leaves the request with its data channel,
    // whose own coroutine carries it out. The loop can therefore read an ABOR while the copy runs.
    case CommandKind::Retr:
    case CommandKind::Stor:
    case CommandKind::Appe:
    case CommandKind::Stou:
    case CommandKind::List:
    case CommandKind::Nlst:
    case CommandKind::Mlsd:
      cmd_transfer(cmd);
      break;
  }
  return true;
}

// Takes the command by value because the coroutine outlives the caller's parse result. running_ is
// set before the spawn and cleared by command_task once the command has ended.
bool FtpSession::wait_for(Command cmd, LifeToken& life) {
  running_ = cmd.kind;
  show_command(command_word(cmd.kind));
  asio::co_spawn(conn_.executor(), command_task(std::move(life), std::move(cmd)), asio::detached);
  return false;
}

// A command that waits for storage or the login check. The next line is read
// once it is answered; a failure inside it ends the session.
asio::awaitable<void> FtpSession::command_task(LifeToken life, Command cmd) {
  // Taken while `life` is still here; the post below needs the executor as the token moves into
  // its handler.
  FtpSession& self = life->session();
  std::exception_ptr failure;
  try {
    co_await self.dispatch_waiting(cmd);
  } catch (...) {
    // Kept rather than handled here, so that running_ and the shown command are cleared on both
    // paths before the session is failed.
    failure = std::current_exception();
  }
  self.running_.reset();
  self.show_command({});
  if (failure) {
    self.fail_inside(failure);
  } else {
    // Idle time counts from the end of the command, so a slow one does not use it up.
    self.touch();
  }
  // Back to the loop from a fresh stack: a command that finished at once
  // must not deepen the stack of the loop that started it, however many
  // lines one read holds.
  asio::post(self.conn_.executor(),
             [life = std::move(life)]() mutable { life->session().serve_lines(std::move(life)); });
}

// `cmd` refers into command_task's frame, which stays alive across this await.
asio::awaitable<void> FtpSession::dispatch_waiting(Command& cmd) {
  switch (cmd.kind) {
    case CommandKind::Pass:
      co_await cmd_pass(cmd);
      break;
    case CommandKind::Rnto:
      co_await cmd_rnto(cmd);
      break;
    case CommandKind::Mfmt:
      co_await cmd_mfmt(cmd);
      break;
    case CommandKind::SiteMd5:
      co_await cmd_site_md5(cmd);
      break;
    case CommandKind::Abor:
      co_await cmd_abor();
      break;
    case CommandKind::Quit:
      co_await cmd_quit();
      break;
    case CommandKind::Stat:  // with a path
      co_await cmd_stat_path(cmd);
      break;
    default:  // the commands of one storage call
      co_await cmd_path(cmd);
      break;
  }
}

}  // namespace tovask::ftp::engine
