/*
 * Answers a data command without touching a connection: ABOR gets 226, as nothing is left to stop,
 * every other kind 425.
 */
#include "ftp/engine/session.hpp"

namespace tovask::ftp::engine {

asio::awaitable<void> FtpSession::cmd_data(Command& cmd) {
  switch (cmd.kind) {
    case CommandKind::Abor:
      deliver(FtpReply::single(226, "Data channel already closed"));
      break;
    default:
      deliver(FtpReply::single(425, "No data connection established"));
      break;
  }
  co_return;
}

}  // namespace tovask::ftp::engine
