#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <ctime>
#include <functional>

#include "engine/blocking.hpp"
#include "engine/data_channel.hpp"
#include "engine/listing.hpp"
#include "engine/listing_source.hpp"
#include "engine/session.hpp"
#include "engine/session_set.hpp"
#include "engine/transfer.hpp"
#include "engine/vpath.hpp"
#include "engine/wildcard.hpp"
#include "platform/random.hpp"
#include "platform/send_file.hpp"

namespace tovask::ftp::engine {

namespace {

using asio::ip::tcp;

FtpReply no_data_connection() {
  return reply(425, "No data connection established");
}

// Transfers that may run beside the command loop in one session, each on a
// passive port of its own; past that PASV is refused, never a transfer cut.
constexpr std::size_t kMaxDataChannels = 8;

// A random (version 4) UUID in its hyphenated lower-case form.
std::string random_uuid() {
  std::array<std::byte, 16> b;
  platform::secure_random_bytes(b);
  b[6] = (b[6] & std::byte{0x0f}) | std::byte{0x40};
  b[8] = (b[8] & std::byte{0x3f}) | std::byte{0x80};
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", std::to_integer<unsigned>(b[i]));
  }
  return out;
}

// Runs a copy as its own coroutine, whose operations end when `stop` fires:
// the copy owns the data socket, so nothing else may close it. The copy is
// made by the caller in a statement of its own, which keeps its socket and
// file out of a co_await expression, where GCC 12 may relocate non-trivial
// temporaries byte by byte.
asio::awaitable<TransferOutcome> run_copy(const asio::any_io_executor& ex,
                                          asio::awaitable<TransferOutcome> copy,
                                          asio::cancellation_slot stop) {
  return asio::co_spawn(ex, std::move(copy),
                        asio::bind_cancellation_slot(stop, asio::use_awaitable));
}

// A transfer stopped (ABOR, the session's end) while it prepared its copy,
// which had not yet bound the stop: it must not start. The caller calls
// run_copy right after a false, with no wait between.
bool stopped_before_copy(DataChannel& channel, tcp::socket& data) {
  if (!channel.aborted()) return false;
  reset_data_connection(data);
  return true;
}

FtpReply cut_reply() {
  return storage_reply(StorageErrorKind::TransferAborted);
}

// A transfer that fails before its first byte: a download or listing ends its
// data connection in order, and its final reply says why; an upload keeps
// the reset, so that a client still sending learns at once.
void close_before_first_byte(CommandKind kind, tcp::socket& data) {
  switch (kind) {
    case CommandKind::Stor:
    case CommandKind::Appe:
    case CommandKind::Stou:
      reset_data_connection(data);
      break;
    default:
      end_data_connection(data);
      break;
  }
}

// The pattern of a LIST or NLST path whose last component holds a wildcard.
std::optional<ListPattern> list_pattern(platform::PathStyle style, const std::string& cwd,
                                        const std::string& arg) {
  PatternPath parts = split_pattern_path(arg, style);
  if (!has_wildcard(parts.last)) return std::nullopt;
  return ListPattern{resolve_path(style, cwd, parts.folder), std::move(parts.folder),
                     std::move(parts.last)};
}

ListingKind listing_kind(CommandKind kind) {
  switch (kind) {
    case CommandKind::Nlst:
      return ListingKind::Nlst;
    case CommandKind::Mlsd:
      return ListingKind::Mlsd;
    default:
      return ListingKind::List;
  }
}

// How much text a listing makes at a time: what it holds while its client
// reads, whatever the folder's size.
constexpr std::size_t kListingPart = 64 << 10;

// A listing as it is about to be sent, its first part made: a path that
// cannot be listed is known before the first byte.
struct OpenedListing {
  std::shared_ptr<ListingSource> source;
  ListingText first;
};

// What a listing sends: the folder the path names as written, or else the
// entries of its folder part that match its pattern; NLST names those with
// the folder part as the client wrote it, so that each line can be fetched
// or deleted as it comes. A pattern that matches nothing is refused. Blocking.
StorageResult<OpenedListing> open_listing(Storage& storage, const std::string& path,
                                          const std::optional<ListPattern>& pattern,
                                          CommandKind kind) {
  const std::time_t now = std::time(nullptr);
  std::shared_ptr<ListingSource> source;
  bool by_pattern = false;
  if (auto whole = storage.open_entries(path)) {
    source = std::make_shared<ListingSource>(std::move(*whole), listing_kind(kind), now);
  } else if (!pattern) {
    return whole.error();
  } else if (!pattern->folder) {
    return StorageErrorKind::AccessDenied;
  } else {
    auto folder = storage.open_entries(*pattern->folder);
    if (!folder) return folder.error();
    by_pattern = true;
    source = std::make_shared<ListingSource>(
        std::move(*folder), listing_kind(kind), now, pattern->last,
        kind == CommandKind::Nlst ? pattern->shown_folder : std::string());
  }
  auto first = source->next(kListingPart);
  if (!first) return first.error();
  // A part made before the end of the folder holds an entry: this one read
  // it all, and nothing matched.
  if (by_pattern && !source->listed_any()) return StorageErrorKind::FileUnavailable;
  return OpenedListing{std::move(source), std::move(*first)};
}

}  // namespace

// A copy in the live view of its session, from its start to its end; the
// copy counts its bytes into bytes().
class TransferShown {
 public:
  TransferShown(FtpSession& session, TransferKind kind, const std::string& path,
                std::optional<std::uint64_t> total)
      : session_(&session), set_(session.set_.lock()), shown_(std::make_shared<LiveTransfer>()) {
    shown_->kind = kind;
    shown_->path = path;
    shown_->name = transfer_display_name(path);
    shown_->total = total;
    shown_->began = std::chrono::steady_clock::now();
    if (set_) set_->transfer_started(session_, shown_);
  }
  ~TransferShown() {
    if (set_) set_->transfer_ended(session_, shown_.get());
  }
  TransferShown(const TransferShown&) = delete;
  TransferShown& operator=(const TransferShown&) = delete;
  // Shares the view's entry, so that a copy may hold the counter to its end.
  Counted bytes() const { return Counted(shown_, &shown_->bytes); }

 private:
  FtpSession* session_;
  std::shared_ptr<SessionSet> set_;
  std::shared_ptr<LiveTransfer> shown_;
};

// Ends a copy in which no byte moved for `limit`, through its channel's
// stop. It reads the count the copy keeps for the live view, so a slow client
// that still moves is never taken for a stalled one. Lives on the session's
// strand, within the copy's span.
class StallWatch {
 public:
  StallWatch(const asio::any_io_executor& ex, Counted bytes, std::chrono::milliseconds limit,
             std::function<void()> on_stall)
      : state_(std::make_shared<State>(ex, std::move(bytes), limit, std::move(on_stall))) {
    arm(state_);
  }
  ~StallWatch() {
    state_->on_stall = nullptr;
    state_->timer.cancel();
  }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

 private:
  struct State {
    State(const asio::any_io_executor& ex, Counted b, std::chrono::milliseconds l,
          std::function<void()> f)
        : timer(ex), bytes(std::move(b)), limit(l), on_stall(std::move(f)) {}
    asio::steady_timer timer;
    Counted bytes;
    std::chrono::milliseconds limit;
    std::function<void()> on_stall;  // empty once the copy has ended
    std::uint64_t seen = 0;
    std::chrono::steady_clock::time_point moved = std::chrono::steady_clock::now();
  };

  static void arm(std::shared_ptr<State> s) {
    const auto every =
        std::clamp(s->limit / 10, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    s->timer.expires_after(every);
    s->timer.async_wait([s](asio::error_code ec) {
      if (ec || !s->on_stall) return;
      const auto now = std::chrono::steady_clock::now();
      const std::uint64_t bytes = s->bytes->load(std::memory_order_relaxed);
      if (bytes != s->seen) {
        s->seen = bytes;
        s->moved = now;
      } else if (now - s->moved >= s->limit) {
        std::exchange(s->on_stall, nullptr)();
        return;
      }
      arm(s);
    });
  }

  std::shared_ptr<State> state_;
};

std::function<void()> FtpSession::on_stall(DataChannel& channel) {
  return [this, &channel] {
    log_.log("Transfer stalled: no data moved in time");
    channel.abort();
  };
}

void FtpSession::cmd_passive(CommandKind kind) {
  // Only the newest prepared connection can serve a transfer command, so an
  // older one that carries none is given up at once rather than left to expire.
  if (auto older = data_.take_slot()) older->abort();
  if (data_.live() >= kMaxDataChannels) {
    log_.log("No passive port: too many data connections in this session");
    deliver(no_data_connection());
    return;
  }
  auto ticket = ctx_->passive_budget->take(peer_ip_);
  if (!ticket) {
    log_.log("No passive port: this client holds its share of the range");
    deliver(no_data_connection());
    return;
  }
  auto listener =
      ctx_->passive_ports->open(conn_.executor(), local_.address(), peer_ip_, std::move(ticket));
  if (!listener) {
    log_.log("No passive port", {{"error", listener.error().text()}});
    deliver(no_data_connection());
    return;
  }
  std::string text;
  if (kind == CommandKind::Pasv) {
    auto pasv = pasv_reply_text(local_.address(), listener->port());
    if (!pasv) {
      listener->close();
      deliver(no_data_connection());
      return;
    }
    text = *pasv;
  } else {
    text = epsv_reply_text(listener->port());
  }
  auto channel = std::make_shared<DataChannel>(std::move(*listener), conn_.executor());
  data_.prepared(channel);
  deliver(reply(kind == CommandKind::Pasv ? 227 : 229, std::move(text)));
  spawn_background(run_data_channel(std::move(channel)));
}

asio::awaitable<void> FtpSession::cmd_abor() {
  auto prepared = data_.slot();
  if (prepared && prepared->aborted()) prepared = nullptr;
  auto transfer = data_.last_transfer();
  if (!prepared && !transfer) {
    deliver(reply(226, "Data channel already closed"));
    co_return;
  }
  if (prepared) prepared->abort();
  if (transfer) {
    // Its final reply (426 when it was cut, 425 when it never connected)
    // comes before ABOR's.
    transfer->abort();
    asio::error_code ignored;
    co_await transfer->gone().async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  deliver(reply(226, "Closed data channel"));
}

asio::awaitable<void> FtpSession::cmd_quit() {
  // A transfer that waits for its connection (or its command) ends now; one
  // whose connection came goes on to its end (or its stall), and its final
  // reply comes before 221.
  for (const auto& channel : data_.all()) {
    const bool started = channel->phase() == DataChannel::Phase::Transferring ||
                         (channel->phase() == DataChannel::Phase::Connected && channel->request());
    if (!started) channel->abort();
  }
  for (const auto& channel : data_.all()) {
    if (channel->phase() == DataChannel::Phase::Gone) continue;
    asio::error_code ignored;
    co_await channel->gone().async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  deliver(reply(221, "Bye!"), true);
}

void FtpSession::cmd_transfer(Command& cmd) {
  auto channel = data_.take_slot();
  if (!channel) {
    deliver(no_data_connection());
    return;
  }
  // REST counts for this command only, whatever its outcome: a stale offset
  // would shift a later upload.
  TransferRequest req{cmd.kind, {}, std::exchange(ftp_.restart_offset, 0), {}};
  auto style = platform::native_path_style();
  switch (cmd.kind) {
    case CommandKind::Retr:
      req.path = resolve_path(style, ftp_.cwd, cmd.arg);
      deliver(reply(150, "Sending data"));
      break;
    case CommandKind::Stor:
    case CommandKind::Appe:
      req.path = resolve_path(style, ftp_.cwd, cmd.arg);
      deliver(reply(150, "Ready to receive data"));
      break;
    case CommandKind::Stou:
      req.path = resolve_path(style, ftp_.cwd, random_uuid());
      deliver(reply(150, req.path.value_or("")));
      break;
    default:  // LIST, NLST, MLSD
      req.path = resolve_path(style, ftp_.cwd, cmd.arg);
      if (cmd.kind != CommandKind::Mlsd) req.pattern = list_pattern(style, ftp_.cwd, cmd.arg);
      deliver(reply(150, "Sending directory list"));
      break;
  }
  // Expired or closed by ABOR: nothing will carry the
  // command out, and a 150 must not be left without its final reply.
  if (channel->phase() == DataChannel::Phase::Gone || channel->aborted()) {
    deliver(no_data_connection());
    return;
  }
  channel->put(std::move(req));
  data_.carries(channel);
}

asio::awaitable<void> FtpSession::run_data_channel(std::shared_ptr<DataChannel> channel) {
  auto accepted = co_await channel->listener().accept(
      peer_ip_, ctx_->settings.passive_accept_timeout,
      [this] { log_.log("Data connection from a foreign address refused"); });
  bool served = false;
  if (accepted.status == AcceptStatus::Connected && !stopped() && !channel->aborted()) {
    channel->socket() = std::move(*accepted.socket);
    channel->set_phase(DataChannel::Phase::Connected);
    co_await wait_for_request(*channel);
    if (channel->request() && !channel->aborted() && !stopped()) {
      channel->set_phase(DataChannel::Phase::Transferring);
      served = true;
      co_await perform_transfer(*channel);
    }
    // The idle time counts from the end of the transfer, not from its start.
    touch();
  } else if (accepted.status == AcceptStatus::TimedOut) {
    log_.log("Passive port closed: no data connection in time");
  }
  // A transfer command that was answered 150 and never started still gets
  // its final reply.
  if (!served && channel->request() && !stopped()) later_reply(no_data_connection());
  // A port whose client never came stays bound a while, also after its
  // session ended (a client may QUIT and still connect late): see
  // PortQuarantine. A server that stops frees it at once.
  if (channel->listener().is_open()) ctx_->quarantine->hold(std::move(channel->listener()));
  channel->set_phase(DataChannel::Phase::Gone);
  if (channel->socket()) {
    // It never carried a transfer: an orderly close.
    asio::error_code ignored;
    channel->socket()->close(ignored);
  }
  data_.gone(channel);
}

asio::awaitable<void> FtpSession::wait_for_request(DataChannel& channel) {
  auto deadline = std::chrono::steady_clock::now() + ctx_->settings.transfer_command_timeout;
  while (!channel.request() && !channel.aborted() && !stopped() &&
         std::chrono::steady_clock::now() < deadline) {
    channel.wake().expires_at(deadline);
    asio::error_code ec;
    co_await channel.wake().async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

asio::awaitable<void> FtpSession::perform_transfer(DataChannel& channel) {
  TransferRequest req = *channel.request();
  tcp::socket data = std::move(*channel.socket());
  channel.socket().reset();
  if (!req.path) {
    close_before_first_byte(req.kind, data);
    // A listing answers any folder it cannot read alike, one outside included.
    const bool plain_listing = req.kind == CommandKind::List || req.kind == CommandKind::Nlst;
    later_reply(plain_listing ? reply(550, "Directory not found")
                              : storage_reply(StorageErrorKind::AccessDenied));
    co_return;
  }
  switch (req.kind) {
    case CommandKind::Retr:
      co_await transfer_retr(req, data, channel);
      break;
    case CommandKind::Stor:
    case CommandKind::Stou:
    case CommandKind::Appe:
      co_await transfer_store(req, data, channel);
      break;
    default:
      co_await transfer_listing(req, data, channel);
      break;
  }
}

template <class Job>
asio::awaitable<std::optional<platform::File>> FtpSession::open_transfer_file(Job job,
                                                                              tcp::socket& data,
                                                                              CommandKind kind) {
  StorageResult<platform::File> file = co_await offload(std::move(job));
  co_return opened_for_transfer(std::move(file), data, kind);
}

std::optional<platform::File> FtpSession::opened_for_transfer(StorageResult<platform::File> file,
                                                              tcp::socket& data, CommandKind kind) {
  if (!file) {
    close_before_first_byte(kind, data);
    later_reply(storage_reply(file.error()));
    return std::nullopt;
  }
  return std::move(*file);
}

void FtpSession::finish_transfer(const TransferOutcome& outcome, DataEvent::Kind kind,
                                 const std::string& path) {
  const bool sent = kind == DataEvent::Kind::Sent;
  if (!outcome.ok()) {
    log_.log(sent ? "Download failed" : "Upload failed", {{"path", path},
                                                          {"bytes", std::to_string(outcome.bytes)},
                                                          {"error", outcome.error->text()}});
    later_reply(storage_reply(outcome.error->kind));
    return;
  }
  report(DataEvent{kind, path, {}, outcome.bytes});
  later_reply(reply(226, sent ? "Successfully sent" : "File successfully written"));
}

asio::awaitable<void> FtpSession::transfer_retr(const TransferRequest& req, tcp::socket& data,
                                                DataChannel& channel) {
  const std::string& path = *req.path;
  std::optional<platform::File> file;
  if (platform::send_file_available()) {
    // The in-kernel copy reads the disk on this thread anyway (it waits for
    // whatever the page cache lacks), so opening the file here as well gives
    // a slow disk no new hold on the network threads, and saves each
    // download two thread hops, most of the cost of a small file.
    file = opened_for_transfer(ftp_.storage->open_read(path), data, req.kind);
  } else {
    auto job = [s = ftp_.storage, path] { return s->open_read(path); };
    file = co_await open_transfer_file(std::move(job), data, req.kind);
  }
  if (!file) co_return;
  const std::int64_t size = file->size();
  std::optional<std::uint64_t> total;
  if (size >= 0) {
    const auto whole = static_cast<std::uint64_t>(size);
    total = whole > req.offset ? whole - req.offset : 0;
  }
  if (stopped_before_copy(channel, data)) {
    later_reply(cut_reply());
    co_return;
  }
  TransferOutcome outcome;
  {
    // Shown until the copy ends, before its final reply.
    TransferShown shown(*this, TransferKind::Download, path, total);
    const auto ex = data.get_executor();
    StallWatch watch(ex, shown.bytes(), ctx_->settings.data_stall_timeout, on_stall(channel));
    auto copy = send_file_contents(std::move(data), std::move(*file), req.offset, SendMethod::Best,
                                   shown.bytes());
    outcome = co_await run_copy(ex, std::move(copy), channel.transfer_slot());
  }
  finish_transfer(outcome, DataEvent::Kind::Sent, path);
}

asio::awaitable<void> FtpSession::transfer_store(const TransferRequest& req, tcp::socket& data,
                                                 DataChannel& channel) {
  const std::string& path = *req.path;
  const std::uint64_t offset = req.offset;
  // APPE writes each piece at the end as it is then (a missing file is
  // created empty), so that uploads appending at once keep every byte.
  OpenUpload open = [s = ftp_.storage, path, append = req.kind == CommandKind::Appe] {
    return append ? s->open_append(path) : s->open_write(path);
  };
  // Once the bytes are on disk: the upload may have created the file, whose
  // name must be as well before the 226 promises it.
  AfterFlush sync_name = [s = ftp_.storage, path]() -> std::optional<StorageError> {
    StorageStatus named = s->sync_name(path);
    if (!named) return named.error();
    return std::nullopt;
  };
  if (stopped_before_copy(channel, data)) {
    later_reply(cut_reply());
    co_return;
  }
  TransferOutcome outcome;
  {
    TransferShown shown(*this, TransferKind::Upload, path, std::nullopt);
    const auto ex = data.get_executor();
    StallWatch watch(ex, shown.bytes(), ctx_->settings.data_stall_timeout, on_stall(channel));
    auto copy = receive_file_contents(std::move(data), std::move(open), offset, shown.bytes(),
                                      ReceiveMethod::Best, std::move(sync_name));
    outcome = co_await run_copy(ex, std::move(copy), channel.transfer_slot());
  }
  if (!outcome.opened) {
    later_reply(storage_reply(*outcome.error));
    co_return;
  }
  finish_transfer(outcome, DataEvent::Kind::Received, path);
}

asio::awaitable<void> FtpSession::transfer_listing(const TransferRequest& req, tcp::socket& data,
                                                   DataChannel& channel) {
  const std::string& path = *req.path;
  auto job = [s = ftp_.storage, path, pattern = req.pattern, kind = req.kind] {
    return open_listing(*s, path, pattern, kind);
  };
  StorageResult<OpenedListing> listing = co_await offload_on(listing_pool(), std::move(job));
  if (!listing) {
    close_before_first_byte(req.kind, data);
    if (req.kind == CommandKind::Mlsd) {
      later_reply(storage_reply(listing.error()));
    } else {
      later_reply(reply(550, "Directory not found"));
    }
    co_return;
  }
  if (stopped_before_copy(channel, data)) {
    later_reply(cut_reply());
    co_return;
  }
  // The first part is made; each later one on the listing threads, once the
  // one before is written.
  NextListingPart next = [source = listing->source,
                          first = std::optional<ListingText>(std::move(listing->first))]() mutable {
    auto part = [source, first = std::exchange(first, std::nullopt)]() mutable {
      if (first) return StorageResult<ListingText>(std::move(*first));
      return source->next(kListingPart);
    };
    return offload_on(listing_pool(), std::move(part));
  };
  TransferOutcome outcome;
  {
    TransferShown shown(*this, TransferKind::Listing, path, std::nullopt);
    const auto ex = data.get_executor();
    StallWatch watch(ex, shown.bytes(), ctx_->settings.data_stall_timeout, on_stall(channel));
    auto copy = send_listing(std::move(data), std::move(next), shown.bytes());
    outcome = co_await run_copy(ex, std::move(copy), channel.transfer_slot());
  }
  // A listing cut short is a transfer that failed, whatever it listed.
  later_reply(outcome.ok() ? reply(226, "Listed the directory") : storage_reply(*outcome.error));
}

}  // namespace tovask::ftp::engine
