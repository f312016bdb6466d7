#include <fmt/format.h>

#include <ctime>

#include "engine/blocking.hpp"
#include "engine/listing.hpp"
#include "engine/listing_source.hpp"
#include "engine/session.hpp"
#include "engine/vpath.hpp"

namespace tovask::ftp::engine {

namespace {

platform::PathStyle style() {
  return platform::native_path_style();
}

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

// What a file command answers once its storage call succeeded: the reply and,
// for a change, the event reported before it.
struct FileAnswer {
  FtpReply reply;
  std::optional<DataEvent> event;
};
using Answer = StorageResult<FileAnswer>;

template <class T>
Answer answer(const StorageResult<T>& done, FtpReply reply, std::optional<DataEvent> event = {}) {
  if (!done) return done.error();
  return FileAnswer{std::move(reply), std::move(event)};
}

DataEvent change(DataEvent::Kind kind, const std::string& path) {
  return DataEvent{kind, path, {}, 0};
}

// One storage call on one path, run on the blocking pool.
using FileCall = Answer (*)(Storage&, const std::string& path);

struct FileCommand {
  CommandKind kind;
  // MLST and STAT read their argument from the top of the user's folder
  // instead of joining it to cwd.
  bool joins_cwd;
  FileCall call;
};

const FileCommand kFileCommands[] = {
    {CommandKind::Cwd, true,
     [](Storage& s, const std::string& p) {
       return answer(s.check_dir(p), reply(250, "Successfully changed working directory"));
     }},
    {CommandKind::Mkd, true,
     [](Storage& s, const std::string& p) {
       return answer(s.make_dir(p), reply(257, p), change(DataEvent::Kind::MadeDir, p));
     }},
    {CommandKind::Rmd, true,
     [](Storage& s, const std::string& p) {
       return answer(s.remove_dir(p), reply(250, "Successfully removed"),
                     change(DataEvent::Kind::RemovedDir, p));
     }},
    {CommandKind::Dele, true,
     [](Storage& s, const std::string& p) {
       return answer(s.remove_file(p), reply(250, "Successfully removed"),
                     change(DataEvent::Kind::Deleted, p));
     }},
    {CommandKind::Rnfr, true,
     [](Storage& s, const std::string& p) {
       return answer(s.metadata(p), reply(350, "Tell me, what would you like the new name to be?"));
     }},
    {CommandKind::Size, true,
     [](Storage& s, const std::string& p) -> Answer {
       auto meta = s.metadata(p);
       if (!meta) return meta.error();
       return FileAnswer{reply(213, std::to_string(meta->size)), {}};
     }},
    {CommandKind::Mdtm, true,
     [](Storage& s, const std::string& p) -> Answer {
       auto meta = s.metadata(p);
       if (!meta) return meta.error();
       if (!meta->modified) return StorageErrorKind::LocalFailure;
       return FileAnswer{reply(213, utc_timestamp(*meta->modified)), {}};
     }},
    {CommandKind::Mlst, false,
     [](Storage& s, const std::string& p) -> Answer {
       // MLST quotes its failure instead of answering with the failure's reply.
       auto meta = s.metadata(p);
       if (!meta) {
         return FileAnswer{
             reply(550, fmt::format("storage error: {}", storage_long_text(meta.error().kind))),
             {}};
       }
       return FileAnswer{
           FtpReply::multi(250, {" Listing", fmt::format(" {} {}", mlsd_facts(*meta), p), "End"}),
           {}};
     }},
};

// The lines of a multi-line reply whose number is not known in advance: the
// last line read is held back until the next comes or the reply ends, since
// the first and the last carry the code.
class ReplyLines {
 public:
  explicit ReplyLines(int code) : code_(code) {}
  // `text`: whole lines, each ended by CR LF. What may be sent now.
  std::string add(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      const std::size_t stop = end == std::string_view::npos ? text.size() : end;
      if (held_) out += line(*held_);
      held_ = std::string(text.substr(at, stop - at));
      at = stop + 2;
    }
    return out;
  }
  // The rest, the reply's last line included.
  std::string finish() { return fmt::format("{} {}\r\n", code_, held_.value_or("")); }

 private:
  std::string line(const std::string& text) {
    std::string out;
    if (!started_) {
      out = fmt::format("{}-", code_);
      started_ = true;
    } else if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
      out = " ";  // a middle line starting with a digit could pass for a reply code
    }
    return out + text + "\r\n";
  }

  int code_;
  bool started_ = false;
  std::optional<std::string> held_;
};

// How much of a folder STAT reads at a time, whatever its size.
constexpr std::size_t kStatPart = 64 << 10;

const FileCommand& file_command(CommandKind kind) {
  for (const auto& c : kFileCommands) {
    if (c.kind == kind) return c;
  }
  throw std::logic_error("not a file command");
}

}  // namespace

std::optional<std::string> FtpSession::resolve(std::string_view arg) {
  auto path = resolve_path(style(), ftp_.cwd, arg);
  if (!path) deliver(storage_reply(StorageErrorKind::AccessDenied));
  return path;
}

void FtpSession::cmd_rest(const Command& cmd) {
  ftp_.restart_offset = cmd.offset;
  deliver(reply(350, fmt::format("Restarting at {}. Now send STORE or RETRIEVE.", cmd.offset)));
}

void FtpSession::cmd_pwd() {
  std::string shown = ftp_.cwd;
  for (char& c : shown) {
    if (c == '\\') c = '/';
  }
  deliver(reply(257, "\"" + shown + "\""));
}

void FtpSession::cmd_cdup() {
  ftp_.cwd = parent_path(style(), ftp_.cwd);
  deliver(reply(250, "OK"));
}

asio::awaitable<void> FtpSession::cmd_stat_path(const Command& cmd) {
  auto open = [s = ftp_.storage,
               path = cmd.arg]() -> StorageResult<std::shared_ptr<ListingSource>> {
    auto entries = s->open_entries(path);
    if (!entries) return entries.error();
    return std::make_shared<ListingSource>(std::move(*entries), ListingKind::List,
                                           std::time(nullptr));
  };
  auto opened = co_await offload_on(listing_pool(), std::move(open));
  if (!opened) {
    deliver(storage_reply(opened.error()));
    co_return;
  }
  // The folder is read a part at a time, the next once the client has read
  // enough of the last: a reply of any length holds one part.
  ReplyLines lines(200);
  for (;;) {
    auto read = [source = *opened] { return source->next(kStatPart); };
    StorageResult<ListingText> part = co_await offload_on(listing_pool(), std::move(read));
    if (stopped()) co_return;
    // A folder that fails half-way ends its reply where it stands.
    if (!part || part->empty()) break;
    std::string text;
    for (const std::string& piece : *part) text += lines.add(piece);
    send_text(text);
    co_await room_for_replies();
  }
  send_text(lines.finish());
}

asio::awaitable<void> FtpSession::cmd_path(const Command& cmd) {
  const FileCommand& command = file_command(cmd.kind);
  std::string path;
  if (!command.joins_cwd) {
    // MLST without an argument describes cwd.
    path = cmd.has_arg() ? cmd.arg : ftp_.cwd;
  } else if (auto resolved = resolve(cmd.arg)) {
    path = std::move(*resolved);
  } else {
    co_return;
  }
  auto job = [s = ftp_.storage, path, call = command.call] { return call(*s, path); };
  Answer done = co_await offload(std::move(job));
  if (!done) {
    deliver(storage_reply(done.error()));
    co_return;
  }
  if (cmd.kind == CommandKind::Cwd) ftp_.cwd = path;
  if (cmd.kind == CommandKind::Rnfr) ftp_.rename_from = path;
  if (done->event) report(std::move(*done->event));
  deliver(std::move(done->reply));
}

asio::awaitable<void> FtpSession::cmd_mfmt(const Command& cmd) {
  auto path = resolve(cmd.arg);
  if (!path) co_return;
  auto job = [s = ftp_.storage, path = *path, time = cmd.time] {
    return s->set_modified(path, time);
  };
  StorageStatus done = co_await offload(std::move(job));
  if (!done) {
    deliver(storage_reply(done.error()));
    co_return;
  }
  deliver(reply(213, mfmt_reply_text(cmd.time, cmd.arg)));
}

asio::awaitable<void> FtpSession::cmd_rnto(const Command& cmd) {
  std::optional<std::string> from = std::exchange(ftp_.rename_from, std::nullopt);
  if (!from) {
    deliver(reply(450, "Please tell me what file you want to rename first"));
    co_return;
  }
  auto to = resolve(cmd.arg);
  if (!to) co_return;
  auto job = [s = ftp_.storage, from = *from, to = *to] { return s->rename(from, to); };
  StorageStatus done = co_await offload(std::move(job));
  if (!done) {
    deliver(storage_reply(done.error()));
    co_return;
  }
  report(DataEvent{DataEvent::Kind::Renamed, *from, *to, 0});
  deliver(reply(250, "Renamed"));
}

asio::awaitable<void> FtpSession::cmd_site_md5(const Command& cmd) {
  if (md5_refused_for(ctx_->settings.site_md5, ftp_.username.value_or(""))) {
    deliver(reply(502, "Command is not available."));
    co_return;
  }
  auto path = resolve(cmd.arg);
  if (!path) co_return;
  // Digests read whole files: they have threads of their own, and give up
  // when the session ends.
  auto job = [s = ftp_.storage, path = *path, cancelled = cancelled_] {
    return s->md5(path, *cancelled);
  };
  StorageResult<std::string> sum = co_await offload_on(digest_pool(), std::move(job));
  if (!sum) {
    deliver(storage_reply(sum.error()));
    co_return;
  }
  deliver(reply(213, fmt::format("{}    {}", *sum, cmd.arg)));
}

}  // namespace tovask::ftp::engine
