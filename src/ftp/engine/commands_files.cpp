/*
 * Answers the commands that work on paths and file facts. Most handlers resolve the argument
 * against cwd_ at once and spawn a coroutine, which runs one storage job on a thread pool and
 * replies when it resumes. Spawned coroutines answer through later_reply, handlers that finish on
 * the spot through deliver. A storage error is answered inside storage_call, so its callers just
 * return. Renaming spans two commands, joined by rename_from_.
 */
#include <fmt/format.h>

#include <ctime>
#include <stdexcept>

#include "ftp/engine/blocking.hpp"
#include "ftp/engine/listing.hpp"
#include "ftp/engine/session.hpp"
#include "ftp/engine/vpath.hpp"

namespace tovask::ftp::engine {

namespace {

FtpReply reply(int code, std::string text) {
  return FtpReply::single(code, std::move(text));
}

platform::PathStyle style() {
  return platform::native_path_style();
}

// Under Accounts only the exact, lower-case names "anonymous" and "ftp" are refused. The last
// return refuses too, so a setting outside the enum leaves the command off.
bool md5_refused_for(SiteMd5 setting, const std::string& username) {
  switch (setting) {
    case SiteMd5::None:
      return true;
    case SiteMd5::Accounts:
      return username == "anonymous" || username == "ftp";
    case SiteMd5::All:
      return false;
  }
  return true;
}

}  // namespace

// When this returns nothing the client already has its refusal, so a caller must stop without a
// reply of its own.
std::optional<std::string> FtpSession::resolve(std::string_view arg) {
  auto path = resolve_path(style(), cwd_, arg);
  if (!path) deliver(storage_reply(StorageErrorKind::AccessDenied));
  return path;
}

template <class Job>
asio::awaitable<std::optional<typename std::invoke_result_t<Job&>::value_type>>
FtpSession::storage_call(Job job, asio::thread_pool& pool) {
  auto result = co_await offload_on(pool, std::move(job));
  if (!result) throw std::runtime_error("storage call failed");
  if (!*result) {
    later_reply(storage_reply(result->error()));
    co_return std::nullopt;
  }
  co_return std::move(**result);
}

void FtpSession::cmd_rest(const Command& cmd) {
  // Before there is a storage_ nobody can be asked about restarts, so the offset is then accepted.
  if (storage_ && !storage_->supports_restart()) {
    deliver(reply(502, "Not supported by the selected storage back-end."));
    return;
  }
  restart_offset_ = cmd.offset;
  deliver(reply(350, fmt::format("Restarting at {}. Now send STORE or RETRIEVE.", cmd.offset)));
}

void FtpSession::cmd_pwd() {
  // Only this copy is changed: cwd_ keeps the platform's separators for later joins, while
  // "/docs\new" is shown as "/docs/new".
  std::string shown = cwd_;
  for (char& c : shown) {
    if (c == '\\') c = '/';
  }
  deliver(reply(257, "\"" + shown + "\""));
}

void FtpSession::cmd_cdup() {
  // Worked out from the text alone, with no storage call, so the reply can go out at once. At "/"
  // the folder stays the same and the answer is still 250.
  cwd_ = parent_path(style(), cwd_);
  deliver(reply(250, "OK"));
}

void FtpSession::cmd_cwd(Command& cmd) {
  if (auto path = resolve(cmd.arg)) spawn_command(do_cwd(std::move(*path)));
}

asio::awaitable<void> FtpSession::do_cwd(std::string path) {
  auto job = [s = storage_, path] { return s->check_dir(path); };
  auto done = co_await storage_call(std::move(job), blocking_pool());
  if (!done) co_return;
  // Set only after check_dir succeeded, so a failed CWD leaves the session where it was. The job
  // took a copy of `path` because it is needed again here.
  cwd_ = path;
  later_reply(reply(250, "Successfully changed working directory"));
}

void FtpSession::cmd_mkd(Command& cmd) {
  if (auto path = resolve(cmd.arg)) spawn_command(do_mkd(std::move(*path)));
}

asio::awaitable<void> FtpSession::do_mkd(std::string path) {
  auto job = [s = storage_, path] { return s->make_dir(path); };
  auto done = co_await storage_call(std::move(job), blocking_pool());
  if (!done) co_return;
  // Reached only when the storage made the folder, so a failed MKD leaves no event; the other
  // changing commands below keep the same order.
  report(DataEvent{DataEvent::Kind::MadeDir, path, {}, 0});
  // The reply names the resolved path, not the argument: MKD "new" in "/docs" answers "/docs/new"
  // on POSIX.
  later_reply(reply(257, path));
}

void FtpSession::cmd_rmd(Command& cmd) {
  if (auto path = resolve(cmd.arg)) spawn_command(do_rmd(std::move(*path)));
}

asio::awaitable<void> FtpSession::do_rmd(std::string path) {
  auto job = [s = storage_, path] { return s->remove_dir(path); };
  auto done = co_await storage_call(std::move(job), blocking_pool());
  if (!done) co_return;
  report(DataEvent{DataEvent::Kind::RemovedDir, path, {}, 0});
  later_reply(reply(250, "Successfully removed"));
}

void FtpSession::cmd_dele(Command& cmd) {
  if (auto path = resolve(cmd.arg)) spawn_command(do_dele(std::move(*path)));
}

asio::awaitable<void> FtpSession::do_dele(std::string path) {
  auto job = [s = storage_, path] { return s->remove_file(path); };
  auto done = co_await storage_call(std::move(job), blocking_pool());
  if (!done) co_return;
  report(DataEvent{DataEvent::Kind::Deleted, path, {}, 0});
  later_reply(reply(250, "Successfully removed"));
}

void FtpSession::cmd_rnfr(Command& cmd) {
  if (auto path = resolve(cmd.arg)) spawn_command(do_rnfr(std::move(*path)));
}

asio::awaitable<void> FtpSession::do_rnfr(std::string path) {
  // The metadata itself is not used; asking for it proves that the source can be found before the
  // client is asked for a new name.
  auto job = [s = storage_, path] { return s->metadata(path); };
  auto meta = co_await storage_call(std::move(job), blocking_pool());
  if (!meta) co_return;
  rename_from_ = path;
  later_reply(reply(350, "Tell me, what would you like the new name to be?"));
}

void FtpSession::cmd_rnto(Command& cmd) {
  // Taken out before anything can fail, so one RNFR serves one RNTO. After a refused target or a
  // failed rename the client has to send RNFR again.
  std::optional<std::string> from = std::exchange(rename_from_, std::nullopt);
  if (!from) {
    deliver(reply(450, "Please tell me what file you want to rename first"));
    return;
  }
  if (auto to = resolve(cmd.arg)) spawn_command(do_rnto(std::move(*from), std::move(*to)));
}

asio::awaitable<void> FtpSession::do_rnto(std::string from, std::string to) {
  auto job = [s = storage_, from, to] { return s->rename(from, to); };
  auto done = co_await storage_call(std::move(job), blocking_pool());
  if (!done) co_return;
  report(DataEvent{DataEvent::Kind::Renamed, from, to, 0});
  later_reply(reply(250, "Renamed"));
}

void FtpSession::cmd_size(Command& cmd) {
  if (auto path = resolve(cmd.arg)) spawn_command(do_size(std::move(*path)));
}

asio::awaitable<void> FtpSession::do_size(std::string path) {
  auto job = [s = storage_, path] { return s->metadata(path); };
  auto meta = co_await storage_call(std::move(job), blocking_pool());
  if (!meta) co_return;
  later_reply(reply(213, std::to_string(meta->size)));
}

void FtpSession::cmd_mdtm(Command& cmd) {
  if (auto path = resolve(cmd.arg)) spawn_command(do_mdtm(std::move(*path)));
}

asio::awaitable<void> FtpSession::do_mdtm(std::string path) {
  auto job = [s = storage_, path] { return s->metadata(path); };
  auto meta = co_await storage_call(std::move(job), blocking_pool());
  if (!meta) co_return;
  // Metadata can succeed without a modification time; that is answered as a local failure, since a
  // 213 reply needs a time to show.
  if (!meta->modified) {
    later_reply(storage_reply(StorageErrorKind::LocalFailure));
    co_return;
  }
  later_reply(reply(213, utc_timestamp(*meta->modified)));
}

void FtpSession::cmd_site_md5(Command& cmd) {
  if (md5_refused_for(ctx_->settings.site_md5, username_.value_or(""))) {
    deliver(reply(502, "Command is not available."));
    return;
  }
  if (!storage_->supports_md5()) {
    deliver(reply(502, "Not supported by the selected storage back-end."));
    return;
  }
  // resolve has finished with cmd.arg before it is moved. The client's own spelling travels along
  // because the reply shows it in place of the resolved path.
  if (auto path = resolve(cmd.arg)) spawn_command(do_md5(std::move(*path), std::move(cmd.arg)));
}

asio::awaitable<void> FtpSession::do_md5(std::string path, std::string shown) {
  // A digest reads the whole file, so it runs on digest_pool, and md5 is handed the session's
  // cancelled flag to consult while it works.
  auto job = [s = storage_, path, cancelled = cancelled_] { return s->md5(path, *cancelled); };
  auto sum = co_await storage_call(std::move(job), digest_pool());
  if (!sum) co_return;
  later_reply(reply(213, fmt::format("{}    {}", *sum, shown)));
}

asio::awaitable<void> FtpSession::cmd_mlst(Command& cmd) {
  // MLST reads its argument from the top of the user's folder, not from cwd;
  // without one it describes cwd.
  std::string path = cmd.has_arg() ? cmd.arg : cwd_;
  auto job = [s = storage_, path] { return s->metadata(path); };
  // Awaited here rather than spawned, and without storage_call, because an error gets its own 550
  // with the long text instead of the usual storage_reply.
  auto meta = co_await offload(std::move(job));
  if (!meta) throw std::runtime_error("storage call failed");
  if (!*meta) {
    deliver(reply(550, fmt::format("storage error: {}", storage_long_text(meta->error()))));
    co_return;
  }
  // The space before the facts is part of the MLST reply format: it marks the entry line within
  // the multi-line reply.
  deliver(
      FtpReply::multi(250, {" Listing", fmt::format(" {} {}", mlsd_facts(**meta), path), "End"}));
}

void FtpSession::cmd_stat_path(Command& cmd) {
  // The argument goes to the storage as the client sent it, without resolve, so cwd_ plays no
  // part.
  spawn_command(do_stat_path(std::move(cmd.arg)));
}

asio::awaitable<void> FtpSession::do_stat_path(std::string path) {
  auto job = [s = storage_, path] { return s->list(path); };
  auto entries = co_await storage_call(std::move(job), blocking_pool());
  if (!entries) co_return;
  // Read once, so that all lines of the listing are formatted against the same moment.
  std::time_t now = std::time(nullptr);
  std::vector<std::string> lines;
  lines.reserve(entries->size());
  for (const auto& entry : *entries) lines.push_back(list_line(entry, now));
  later_reply(FtpReply::multi(200, std::move(lines)));
}

}  // namespace tovask::ftp::engine
