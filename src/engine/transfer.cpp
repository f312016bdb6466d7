#include "engine/transfer.hpp"

#if defined(__GNUC__) && !defined(__clang__)
// When GCC 12 inlines the coroutine frame's allocation (MinGW-w64 builds), it
// takes asio's matched operator new/delete pair for a mismatched one.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <algorithm>
#include <asio/cancellation_state.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/blocking.hpp"
#include "engine/bulk_lanes.hpp"
#include "engine/transmit_pieces.hpp"
#include "platform/bulk_copy.hpp"
#include "platform/send_file.hpp"
#include "platform/transmit_file.hpp"

namespace tovask::ftp::engine {

namespace {

using asio::ip::tcp;
namespace exp = asio::experimental;

constexpr auto use_tuple = exp::as_tuple(asio::use_awaitable);

// Copy buffer size; two of them per transfer, so one can be on disk while
// the other is on the network.
constexpr std::size_t kChunk = 256 * 1024;
// Upper bound of one in-kernel send; the socket buffer usually takes less.
constexpr std::size_t kSendFileMax = 16 << 20;
// Received data is pushed towards the disk in steps of this size, so the sync
// before the 226 finds little left to write.
constexpr std::uint64_t kWritebackStep = 8 << 20;
// A connection that never fills its socket buffer must not starve the other
// sessions of this thread.
constexpr std::uint64_t kYieldEvery = 16 << 20;
// Downloads from this size on take a lane when one is free; smaller ones end
// sooner on the session's thread than a hop to a lane and back takes.
constexpr std::uint64_t kLaneDownloadMin = 4 << 20;

// The result of a blocking file step: an OS error code (0 for none) and a count.
struct FileStep {
  int error = 0;
  std::size_t count = 0;
};

// The flush of a received file and the step after it.
struct Flushed {
  int os_error = 0;
  std::optional<StorageError> after;
};

// Flushes an upload's file, and what `after` makes durable besides (its
// name). The data is written out first, so that neither flush waits for it;
// then the two run at once, here and on a pool thread. Each still flushes the
// disk's cache, but the second no longer waits for the first: on ext4 a small
// upload's 226 comes 0.05-0.1 ms sooner.
Flushed flush_upload(platform::File& file, const AfterFlush& after) {
  if (!after) return {file.sync() ? 0 : file.error(), {}};
  if (const int error = platform::write_out(file)) return {error, {}};
  SideJob<std::optional<StorageError>> named(after);
  const int error = file.sync() ? 0 : file.error();
  std::optional<StorageError> name = named.result();
  if (error != 0) return {error, {}};
  return {0, std::move(name)};
}

// Where received bytes stand: written up to `end`, handed to writeback up to `flushed`.
struct WriteProgress {
  std::uint64_t flushed = 0;
  std::uint64_t end = 0;
};

// A transfer buffer, left uninitialised: a buffer this large is mapped
// afresh each time, and a small file then touches only the pages it uses.
// Zeroed, the two buffers took a 4 KiB upload copied here from 1.1 to 2.5 ms.
class Chunk {
 public:
  Chunk() : bytes_(std::make_unique_for_overwrite<std::byte[]>(kChunk)) {}
  std::byte* data() { return bytes_.get(); }
  std::span<std::byte> all() { return {bytes_.get(), kChunk}; }
  std::span<const std::byte> first(std::size_t n) const { return {bytes_.get(), n}; }

 private:
  std::unique_ptr<std::byte[]> bytes_;
};

// What the file steps of one copy touch. Steps run on the blocking pool and
// may finish after the copy itself was stopped and gone, so they share this
// with the copy instead of borrowing from its frame.
struct FileSide {
  explicit FileSide(platform::File f) : file(std::move(f)) {}
  platform::File file;
  Chunk cur, next;
  WriteProgress progress;
};

using Side = std::shared_ptr<FileSide>;

FileStep read_step(FileSide& side, Chunk& buf, std::uint64_t at) {
  const std::int64_t n = side.file.read_at(buf.all(), at);
  if (n < 0) return {side.file.error(), 0};
  return {0, static_cast<std::size_t>(n)};
}

FileStep write_step(FileSide& side, const Chunk& buf, std::size_t n) {
  if (side.file.write(buf.first(n)) < 0) return {side.file.error(), 0};
  WriteProgress& progress = side.progress;
  progress.end += n;
  if (progress.end - progress.flushed >= kWritebackStep) {
    const std::uint64_t from = progress.flushed;
    progress.flushed = progress.end;
    if (const int error = platform::start_writeback(side.file, from, progress.end - from)) {
      return {error, 0};
    }
  }
  return {0, n};
}

// Runs a file step on the blocking pool as its own coroutine, to sit beside a
// socket operation in a parallel group.
template <class Step>
auto spawn_file_step(const asio::any_io_executor& io, Step step) {
  return asio::co_spawn(io, offload(std::move(step)), exp::deferred);
}

// Counts a read's or a write's pieces as they move, so that a slow upload or
// listing moves in the view long before a whole chunk is through. The
// operation itself ends as with asio::transfer_all; the piece that completes
// it reaches no completion condition, so its total settles the count when it
// is done.
class PieceCount {
 public:
  explicit PieceCount(ByteCounter* counted) : counted_(counted) {}
  auto condition() {
    seen_ = 0;
    return [this](const std::error_code& ec, std::size_t total) -> std::size_t {
      platform::add_count(counted_, total - seen_);
      seen_ = total;
      return ec ? 0 : kReadPiece;
    };
  }
  void done(std::size_t total) { platform::add_count(counted_, total - seen_); }

 private:
  static constexpr std::size_t kReadPiece = 64 * 1024;  // what transfer_all moves at once
  ByteCounter* counted_;
  std::size_t seen_ = 0;
};

TransferOutcome failed(TransferOutcome out, StorageErrorKind kind, int os_error) {
  out.error = StorageError{kind, os_error};
  return out;
}

TransferOutcome aborted(TransferOutcome out, int os_error) {
  return failed(out, StorageErrorKind::TransferAborted, os_error);
}

TransferOutcome file_failure(TransferOutcome out, int os_error) {
  // After a 150 an upload may end only in 451 or 552 among the failures.
  if (platform::is_disk_full_error(os_error)) {
    return failed(out, StorageErrorKind::AllocationExceeded, os_error);
  }
  out.error = storage_error_from_os(os_error);
  return out;
}

// A stop requested while a step that cannot be cancelled (a file step on the
// pool, a yield) was running reaches no later operation: loops ask for it.
asio::awaitable<bool> stop_requested() {
  const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

TransferOutcome stopped(TransferOutcome out) {
  return aborted(out, static_cast<int>(asio::error::operation_aborted));
}

// A stopped copy reports TransferAborted like a broken connection, rather than
// throwing from its next co_await; the caller's setting is restored afterwards.
asio::awaitable<TransferOutcome> report_stop_as_outcome(asio::awaitable<TransferOutcome> copy) {
  const bool throws = co_await asio::this_coro::throw_if_cancelled();
  co_await asio::this_coro::throw_if_cancelled(false);
  TransferOutcome out = co_await std::move(copy);
  co_await asio::this_coro::throw_if_cancelled(throws);
  co_return out;
}

// In-kernel copy. Empty when the kernel refused this file before a byte was
// sent: the buffered copy is then used instead.
asio::awaitable<std::optional<TransferOutcome>> send_in_kernel(tcp::socket& data,
                                                               platform::File& file,
                                                               std::uint64_t offset,
                                                               ByteCounter* counted) {
  TransferOutcome out;
  std::error_code ec;
  data.native_non_blocking(true, ec);
  if (ec) co_return std::nullopt;
  platform::advise_sequential_read(file);
  std::uint64_t since_yield = 0;
  for (;;) {
    if (co_await stop_requested()) co_return stopped(out);
    const platform::SendFileResult r =
        platform::send_file(static_cast<platform::NativeSocket>(data.native_handle()), file,
                            offset + out.bytes, kSendFileMax);
    if (r.sent > 0) {
      out.bytes += static_cast<std::uint64_t>(r.sent);
      platform::add_count(counted, static_cast<std::uint64_t>(r.sent));
      since_yield += static_cast<std::uint64_t>(r.sent);
      if (since_yield >= kYieldEvery) {
        since_yield = 0;
        co_await asio::post(data.get_executor(), asio::use_awaitable);
      }
    } else if (r.sent == 0) {
      co_return out;
    } else if (r.would_block) {
      since_yield = 0;
      auto [wait_ec] = co_await data.async_wait(tcp::socket::wait_write, use_tuple);
      if (wait_ec) co_return aborted(out, wait_ec.value());
    } else if (platform::is_connection_lost_error(r.error)) {
      co_return aborted(out, r.error);
    } else if (out.bytes == 0) {
      co_return std::nullopt;
    } else {
      co_return file_failure(out, r.error);
    }
  }
}

// Whether a download that ended so may end its data connection in order: when
// it is complete, or when the file failed before the first byte (nothing was
// sent that could be taken for a whole file; the final reply explains). A stop
// or a broken connection is no such failure.
bool ends_in_order(const TransferOutcome& out) {
  return out.ok() || (out.bytes == 0 && out.error->kind != StorageErrorKind::TransferAborted);
}

// The data connection, taken out of the runtime for a copy on a lane: the
// network thread then gets no wake-up for its traffic. Closed with a reset
// unless the copy closes it otherwise.
class LaneSocket {
 public:
  explicit LaneSocket(platform::NativeSocket s) : s_(s) {}
  LaneSocket(LaneSocket&& o) noexcept : s_(std::exchange(o.s_, kNone)) {}
  LaneSocket& operator=(LaneSocket&&) = delete;
  ~LaneSocket() { close(false); }
  platform::NativeSocket get() const { return s_; }
  void close(bool in_order) {
    if (s_ != kNone) platform::close_socket(std::exchange(s_, kNone), in_order);
  }

 private:
  static constexpr auto kNone = static_cast<platform::NativeSocket>(-1);
  platform::NativeSocket s_;
};

// Runs `copy(socket, stop)` on a lane with the data connection's socket, or
// returns empty (the socket untouched) when no lane is free. A stop of the
// caller raises `stop`, which the copy sees within a fraction of a second.
template <class Copy>
asio::awaitable<std::optional<TransferOutcome>> on_lane(tcp::socket& data, Copy copy) {
  std::optional<BulkLane> lane = BulkLane::claim();
  if (!lane) co_return std::nullopt;
  std::error_code ec;
  LaneSocket socket(static_cast<platform::NativeSocket>(data.release(ec)));
  if (ec) co_return std::nullopt;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // The lane and the socket go with the job, before the waiter learns of the
  // end (offload_on): the connection is closed before the final reply, and
  // the lane is free for the next copy.
  auto job = [lane = std::move(*lane), socket = std::move(socket), copy = std::move(copy),
              stop]() mutable {
    // A copy stopped while it waited for its lane does not start: nothing
    // is opened or moved, and the socket goes with a reset.
    if (stop->load(std::memory_order_relaxed)) return stopped(TransferOutcome{});
    return copy(socket, *stop);
  };
  // Named, not a temporary of the co_await expression: GCC 12 destroys such
  // a temporary twice.
  std::function<void()> on_stop = [stop] { stop->store(true, std::memory_order_relaxed); };
  co_return co_await offload_on(BulkLane::threads(), std::move(job), std::move(on_stop));
}

TransferOutcome lane_outcome(const platform::BulkCopyResult& r) {
  TransferOutcome out;
  out.bytes = r.bytes;
  if (r.stopped) return stopped(out);
  if (r.error == 0) return out;
  return r.socket_error ? aborted(out, r.error) : file_failure(out, r.error);
}

// RETR of a large file on a lane: in-kernel sends of what the socket takes,
// with the lane's thread waiting for room in between, the fewest wake-ups a
// download can take that still show its progress and see a stop.
asio::awaitable<std::optional<TransferOutcome>> send_on_lane(tcp::socket& data,
                                                             platform::File& file,
                                                             std::uint64_t offset,
                                                             const Counted& counted) {
  const std::int64_t size = file.size();
  if (size < 0 || static_cast<std::uint64_t>(size) < offset + kLaneDownloadMin) {
    co_return std::nullopt;
  }
  auto shared = std::make_shared<platform::File>(std::move(file));
  auto copy = [shared, offset, counted](LaneSocket& socket, const std::atomic<bool>& stop) {
    // Full segments only, measured over loopback: 15% less time and CPU for
    // one 1 GiB download, but 10-20% more time for 16 downloads of 64 MiB at
    // once on two cores when every lane held its segments back.
    const bool full_segments = BulkLane::uncrowded();
    const TransferOutcome out = lane_outcome(platform::send_file_blocking(
        socket.get(), *shared, offset, full_segments, stop, counted.get()));
    socket.close(ends_in_order(out));
    return out;
  };
  std::optional<TransferOutcome> out = co_await on_lane(data, std::move(copy));
  if (!out) file = std::move(*shared);  // no lane: the caller copies it
  co_return out;
}

// TransmitFile, a piece at a time, up to the file's length when the copy
// starts. Empty when the system refused this file before a byte was sent, or
// when it has no place free for another copy (TransmitPlace).
asio::awaitable<std::optional<TransferOutcome>> send_transmitted(tcp::socket& data,
                                                                 platform::File& file,
                                                                 std::uint64_t offset,
                                                                 ByteCounter* counted) {
  const platform::TransmitPlace place = platform::take_transmit_place();
  if (!place) co_return std::nullopt;
  TransferOutcome out;
  const std::int64_t size = file.size();
  if (size < 0) co_return std::nullopt;
  const auto end = static_cast<std::uint64_t>(size);
  PieceSize piece;
  while (offset + out.bytes < end) {
    if (co_await stop_requested()) co_return stopped(out);
    const std::uint64_t at = offset + out.bytes;
    const auto want = static_cast<std::uint32_t>(std::min(piece.bytes(), end - at));
    const auto started = std::chrono::steady_clock::now();
    const platform::TransmitResult r = co_await platform::transmit_file(data, file, at, want);
    out.bytes += r.sent;
    platform::add_count(counted, r.sent);
    if (r.error) {
      // A stop cancels the send with an error of its own.
      if (co_await stop_requested()) co_return stopped(out);
      if (platform::is_connection_lost_error(r.error.value()))
        co_return aborted(out, r.error.value());
      if (out.bytes == 0) co_return std::nullopt;
      co_return file_failure(out, r.error.value());
    }
    if (r.sent < want) break;  // the file was cut meanwhile
    piece.went_out(r.sent, std::chrono::steady_clock::now() - started);
  }
  co_return out;
}

// The in-kernel copy this system has. Empty when it has none, or when it
// refused this file before a byte was sent.
asio::awaitable<std::optional<TransferOutcome>> send_unbuffered(tcp::socket& data,
                                                                platform::File& file,
                                                                std::uint64_t offset,
                                                                ByteCounter* counted) {
  if (platform::send_file_available())
    co_return co_await send_in_kernel(data, file, offset, counted);
  if (platform::transmit_file_available())
    co_return co_await send_transmitted(data, file, offset, counted);
  co_return std::nullopt;
}

// Reads the next chunk from the file while the previous one is on the wire.
asio::awaitable<TransferOutcome> send_buffered(tcp::socket& data, platform::File file,
                                               std::uint64_t offset, ByteCounter* counted) {
  TransferOutcome out;
  const asio::any_io_executor io = data.get_executor();
  Side side = std::make_shared<FileSide>(std::move(file));
  auto first = [side, offset] { return read_step(*side, side->cur, offset); };
  FileStep r = co_await offload(std::move(first));
  if (r.error) co_return file_failure(out, r.error);
  std::size_t n = r.count;
  while (n > 0) {
    if (co_await stop_requested()) co_return stopped(out);
    const std::uint64_t next_at = offset + out.bytes + n;
    auto read_next = [side, next_at] { return read_step(*side, side->next, next_at); };
    auto [order, write_ec, written, read_ex, read] =
        co_await exp::make_parallel_group(
            asio::async_write(data, asio::buffer(side->cur.data(), n), exp::deferred),
            spawn_file_step(io, std::move(read_next)))
            .async_wait(exp::wait_for_all(), asio::use_awaitable);
    (void)order;
    if (read_ex) std::rethrow_exception(read_ex);
    out.bytes += written;
    platform::add_count(counted, written);
    if (write_ec) co_return aborted(out, write_ec.value());
    if (read.error) co_return file_failure(out, read.error);
    std::swap(side->cur, side->next);
    n = read.count;
  }
  co_return out;
}

asio::awaitable<TransferOutcome> send_file_impl(tcp::socket data, platform::File file,
                                                std::uint64_t offset, SendMethod method,
                                                Counted counted) {
  if (method == SendMethod::Best && platform::bulk_copy_available()) {
    // The lane ends the connection itself.
    if (auto out = co_await send_on_lane(data, file, offset, counted)) co_return *out;
  }
  std::optional<TransferOutcome> out;
  if (method != SendMethod::Buffered)
    out = co_await send_unbuffered(data, file, offset, counted.get());
  if (!out && method == SendMethod::InKernel)
    out = failed(TransferOutcome{}, StorageErrorKind::NotImplemented, 0);
  if (!out) out = co_await send_buffered(data, std::move(file), offset, counted.get());
  if (ends_in_order(*out)) {
    end_data_connection(data);
  } else {
    reset_data_connection(data);
  }
  co_return *out;
}

// Where an upload's first byte goes: `offset`, to which the file is cut, or
// the end of a file opened for appending. Empty on failure (the file's error).
std::optional<std::uint64_t> upload_start(platform::File& file, std::uint64_t offset) {
  if (file.appends()) {
    const std::int64_t size = file.size();
    if (size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(size);
  }
  if (!file.set_length(offset)) return std::nullopt;
  return offset;
}

TransferOutcome not_opened(const StorageError& error) {
  TransferOutcome out;
  out.error = error;
  out.opened = false;
  return out;
}

// An upload on a lane: the file opened there, then from the socket into the
// file inside the kernel, its flush included, in one job.
asio::awaitable<std::optional<TransferOutcome>> receive_on_lane(tcp::socket& data,
                                                                const OpenUpload& open,
                                                                std::uint64_t offset,
                                                                const Counted& counted,
                                                                const AfterFlush& after_flush) {
  auto copy = [open, offset, counted, after_flush](LaneSocket& socket,
                                                   const std::atomic<bool>& stop) {
    // Closed before the waiter resumes (offload_on), so before the final reply.
    StorageResult<platform::File> opened = open();
    if (!opened) return not_opened(opened.error());  // the socket goes with a reset
    platform::File& f = *opened;
    const std::optional<std::uint64_t> at = upload_start(f, offset);
    if (!at) return file_failure({}, f.error());
    TransferOutcome out = lane_outcome(platform::receive_into_file_blocking(
        socket.get(), f, *at, kWritebackStep, stop, counted.get()));
    if (!out.ok()) return out;
    // A 226 promises the bytes are stored; a failed flush resets the
    // connection like any failure after the 150.
    Flushed flushed = flush_upload(f, after_flush);
    if (flushed.os_error != 0) return file_failure(out, flushed.os_error);
    socket.close(true);  // the peer has ended the data
    out.error = std::move(flushed.after);
    return out;
  };
  co_return co_await on_lane(data, std::move(copy));
}

asio::awaitable<TransferOutcome> receive_file_impl(tcp::socket data, OpenUpload open,
                                                   std::uint64_t offset, Counted counted_by,
                                                   ReceiveMethod method, AfterFlush after_flush) {
  if (method == ReceiveMethod::Best && platform::bulk_copy_available()) {
    if (auto out = co_await receive_on_lane(data, open, offset, counted_by, after_flush)) {
      co_return *out;
    }
  }
  if (co_await stop_requested()) {  // nothing is created after a stop
    reset_data_connection(data);
    co_return stopped(TransferOutcome{});
  }
  StorageResult<platform::File> opened = co_await offload(std::move(open));
  if (!opened) {
    reset_data_connection(data);
    co_return not_opened(opened.error());
  }
  ByteCounter* counted = counted_by.get();
  TransferOutcome out;
  const asio::any_io_executor io = data.get_executor();
  Side side = std::make_shared<FileSide>(std::move(*opened));
  auto prepare = [side, offset]() -> FileStep {
    const std::optional<std::uint64_t> at = upload_start(side->file, offset);
    if (!at || (!side->file.appends() && !side->file.seek(*at))) return {side->file.error(), 0};
    side->progress = WriteProgress{*at, *at};
    return {};
  };
  if (FileStep r = co_await offload(std::move(prepare)); r.error) {
    reset_data_connection(data);
    co_return file_failure(out, r.error);
  }
  if (co_await stop_requested()) {
    reset_data_connection(data);
    co_return stopped(out);
  }

  // Receives the next chunk while the previous one is written to disk.
  PieceCount pieces(counted);
  auto [ec, n] = co_await asio::async_read(data, asio::buffer(side->cur.data(), kChunk),
                                           pieces.condition(), use_tuple);
  pieces.done(n);
  for (;;) {
    const bool stop = co_await stop_requested();
    if (stop && !ec) ec = asio::error::operation_aborted;
    const bool end = ec == asio::error::eof;
    if (ec && !end) {
      reset_data_connection(data);
      co_return aborted(out, ec.value());
    }
    if (n == 0) break;
    auto write_cur = [side, n = n] { return write_step(*side, side->cur, n); };
    if (end) {
      FileStep w = co_await offload(std::move(write_cur));
      if (w.error) {
        reset_data_connection(data);
        co_return file_failure(out, w.error);
      }
      out.bytes += w.count;
      break;
    }
    auto [order, write_ex, w, read_ec, read_n] =
        co_await exp::make_parallel_group(
            spawn_file_step(io, std::move(write_cur)),
            asio::async_read(data, asio::buffer(side->next.data(), kChunk), pieces.condition(),
                             exp::deferred))
            .async_wait(exp::wait_for_all(), asio::use_awaitable);
    (void)order;
    pieces.done(read_n);
    if (write_ex) std::rethrow_exception(write_ex);
    if (w.error) {
      reset_data_connection(data);
      co_return file_failure(out, w.error);
    }
    out.bytes += w.count;
    std::swap(side->cur, side->next);
    ec = read_ec;
    n = read_n;
  }
  // A 226 promises the bytes are stored: flush before reporting success.
  auto flush = [side, after = std::move(after_flush)] { return flush_upload(side->file, after); };
  Flushed flushed = co_await offload(std::move(flush));
  if (flushed.os_error != 0) {
    reset_data_connection(data);
    co_return file_failure(out, flushed.os_error);
  }
  // The peer has ended the data: an orderly close.
  std::error_code ignored;
  data.close(ignored);
  out.error = flushed.after;
  co_return out;
}

asio::awaitable<TransferOutcome> send_listing_impl(tcp::socket data, NextListingPart next,
                                                   Counted counted_by) {
  TransferOutcome out;
  PieceCount sent(counted_by.get());
  for (;;) {
    if (co_await stop_requested()) {
      reset_data_connection(data);
      co_return stopped(out);
    }
    StorageResult<std::vector<std::string>> part = co_await next();
    if (!part) {
      reset_data_connection(data);
      out.error = part.error();
      co_return out;
    }
    if (part->empty()) break;
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(part->size());
    for (const std::string& piece : *part) buffers.push_back(asio::buffer(piece));
    auto [ec, n] = co_await asio::async_write(data, buffers, sent.condition(), use_tuple);
    sent.done(n);
    out.bytes += n;
    if (ec) {
      reset_data_connection(data);
      co_return aborted(out, ec.value());
    }
  }
  end_data_connection(data);
  co_return out;
}

}  // namespace

void end_data_connection(tcp::socket& data) {
  std::error_code ignored;
  data.shutdown(tcp::socket::shutdown_send, ignored);
  data.close(ignored);
}

void reset_data_connection(tcp::socket& data) {
  // The peer may be gone already; there is nobody to tell.
  std::error_code ignored;
  data.set_option(asio::socket_base::linger(true, 0), ignored);
  data.close(ignored);
}

asio::awaitable<TransferOutcome> send_file_contents(tcp::socket data, platform::File file,
                                                    std::uint64_t offset, SendMethod method,
                                                    Counted counted) {
  return report_stop_as_outcome(
      send_file_impl(std::move(data), std::move(file), offset, method, std::move(counted)));
}

asio::awaitable<TransferOutcome> receive_file_contents(tcp::socket data, OpenUpload open,
                                                       std::uint64_t offset, Counted counted,
                                                       ReceiveMethod method,
                                                       AfterFlush after_flush) {
  return report_stop_as_outcome(receive_file_impl(std::move(data), std::move(open), offset,
                                                  std::move(counted), method,
                                                  std::move(after_flush)));
}

asio::awaitable<TransferOutcome> send_listing(tcp::socket data, NextListingPart next,
                                              Counted counted) {
  return report_stop_as_outcome(
      send_listing_impl(std::move(data), std::move(next), std::move(counted)));
}

}  // namespace tovask::ftp::engine
