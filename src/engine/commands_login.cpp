/*
 * Takes a session from USER through PASS to a logged-in state, and answers HELP, FEAT, STAT
 * without a path, and OPTS from settings and session fields. USER stores the name, then PASS runs
 * the whole credential, account and home-folder check on the login pool and resumes with one
 * outcome. Only a successful outcome gives the session its user and storage, which the file
 * commands then use. A refused one puts the session back to where USER is expected.
 */
#include <fmt/format.h>

#include "engine/blocking.hpp"
#include "engine/session.hpp"
#include "engine/session_set.hpp"
#include "engine/version.hpp"

namespace tovask::ftp::engine {

namespace {

// An empty failure is the sole mark of success: user and storage are then both set, otherwise both
// are null.
struct LoginOutcome {
  std::shared_ptr<const UserDetail> user;
  std::shared_ptr<Storage> storage;
  std::string failure;  // why the login was refused; empty on success
};

// Everything a login needs from the authenticator, the user details and the
// storage; blocking, so it runs on the blocking pool.
LoginOutcome check_login(const EngineContext& ctx, const std::string& username,
                         const std::string& password) {
  auto auth = ctx.authenticator->authenticate(username, Credentials{password});
  if (auto* err = std::get_if<AuthError>(&auth)) return {nullptr, nullptr, err->text()};
  const std::string& accepted = std::get<std::string>(auth);
  // The details are looked up by the name the authenticator returned, not by the one the client
  // typed.
  auto detail = ctx.user_details->provide_user_detail(accepted);
  if (auto* missing = std::get_if<UserNotFound>(&detail)) {
    return {nullptr, nullptr, "user not found: " + missing->username};
  }
  auto user = std::get<std::shared_ptr<const UserDetail>>(std::move(detail));
  // A null user counts as disabled, which also guards the home() call below.
  if (!user || !user->account_enabled()) return {nullptr, nullptr, "account disabled"};
  auto home = user->home();
  if (!home) return {nullptr, nullptr, "user has no home folder"};
  auto storage = ctx.storage_factory();
  if (!storage) return {nullptr, nullptr, storage.error().text()};
  std::shared_ptr<Storage> shared = std::move(*storage);
  // The home is bound before the storage leaves this function, so a session never holds a storage
  // whose home was refused.
  if (auto bound = shared->bind_home(*home); !bound) {
    return {nullptr, nullptr,
            fmt::format("home folder {} refused: {}", *home, bound.error().text())};
  }
  return {std::move(user), std::move(shared), {}};
}

// Backslashes and double quotes get a backslash in front, so a"b becomes "a\"b" with the outer
// quotes added.
std::string quoted_path(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// The name is not looked up here, so known and unknown names get the same 331. Any state but New
// is refused, so a second USER straight after the first gets 503.
void FtpSession::cmd_user(Command& cmd) {
  if (ftp_.login != LoginState::New) {
    deliver(reply(503, "Please create a new connection to switch user"));
    return;
  }
  ftp_.username = std::move(cmd.arg);
  ftp_.login = LoginState::AwaitingPassword;
  deliver(reply(331, "Password Required"));
}

asio::awaitable<void> FtpSession::cmd_pass(Command& cmd) {
  if (ftp_.logged_in()) {
    deliver(reply(530, "Please open a new connection to re-authenticate"));
    co_return;
  }
  if (ftp_.login == LoginState::New || !ftp_.username) {
    deliver(reply(503, "Please supply a username first"));
    co_return;
  }
  const std::string username = *ftp_.username;
  log_.log("Checking login", {{"username", username}});
  // An authenticator or user-detail provider that throws is an internal
  // failure: the exception ends the session with its reply.
  auto job = [ctx = ctx_, username, password = std::move(cmd.arg)] {
    // Works on captured copies and the shared context, not on session fields, since it runs on a
    // pool thread while the session is suspended.
    return check_login(*ctx, username, password);
  };
  LoginOutcome outcome = co_await offload_on(login_pool(), std::move(job));
  // The precise reason goes to the log alone; the client gets the same 530 whether the password,
  // the account or the home folder was at fault.
  if (!outcome.failure.empty()) {
    log_.log("Login failed", {{"username", username}, {"reason", outcome.failure}});
    // Back to New with no name: a PASS sent next gets 503 until USER is repeated.
    ftp_.login = LoginState::New;
    ftp_.username.reset();
    // Guessing passwords costs time; nothing else is read meanwhile.
    co_await pause(ctx_->settings.failed_login_delay);
    deliver(reply(530, "Authentication failed"));
    co_return;
  }
  ftp_.user = std::move(outcome.user);
  ftp_.storage = std::move(outcome.storage);
  ftp_.login = LoginState::LoggedIn;
  ftp_.reported_user = username;
  // The set is held weakly and may be gone already; the login goes on without it.
  if (auto set = set_.lock()) set->logged_in(this, username);
  log_.log("User logged in", {{"username", username}});
  report(PresenceEvent{PresenceEvent::Kind::LoggedIn});
  deliver(reply(230, "User logged in, proceed"));
}

void FtpSession::cmd_help() {
  deliver(
      FtpReply::multi(214, {"Help:", fmt::format("Powered by {} {}", kEngineName, kEngineVersion),
                            "Commands and their replies are described in the Tovask FTP "
                            "Server manual"}));
}

void FtpSession::cmd_feat() {
  std::vector<std::string> features = {" SIZE", " MDTM", " MFMT", " UTF8",
                                       " EPSV", " MLST", " MLSD", " REST STREAM"};
  if (ctx_->settings.site_md5 != SiteMd5::None) features.push_back(" SITE MD5");
  std::sort(features.begin(), features.end());
  // The header and END are added after the sort because sorting them too would put END ahead of
  // "Extensions supported:". SITE MD5, when present, lands between REST STREAM and SIZE.
  features.insert(features.begin(), "Extensions supported:");
  features.push_back("END");
  deliver(FtpReply::multi(211, std::move(features)));
}

// Copes with a session that has not logged in: a null storage shows as none and a missing user
// name as empty. A pending rename from /a shows as Some("/a").
void FtpSession::cmd_stat_status() {
  deliver(FtpReply::multi(
      211,
      {
          "server status:",
          fmt::format("powered by {} {}", kEngineName, kEngineVersion),
          fmt::format("sbe: {}", ftp_.storage ? ftp_.storage->name() : std::string("none")),
          fmt::format("authenticator: {}", ctx_->authenticator->name()),
          fmt::format("user: {}", ftp_.username.value_or("")),
          fmt::format("client addr: {}", source_),
          fmt::format("ftps configured: {}", false),
          fmt::format("cmd channel in tls mode: {}", ftp_.control_tls),
          fmt::format("data channel in tls mode: {}", ftp_.data_tls),
          fmt::format("cwd: {}", ftp_.cwd),
          fmt::format("rename from path: {}",
                      ftp_.rename_from ? "Some(" + quoted_path(*ftp_.rename_from) + ")" : "None"),
          fmt::format("offset for REST: {}", ftp_.restart_offset),
      }));
}

// Changes no session state: UTF-8 is permanently on, so the command merely confirms it or refuses
// anything else.
void FtpSession::cmd_opts(const Command& cmd) {
  if (cmd.opts == OptsValue::Utf8On) {
    deliver(reply(200, "Always in UTF-8 mode."));
  } else {
    deliver(reply(504, "Non UTF-8 mode not supported"));
  }
}

}  // namespace tovask::ftp::engine
