#pragma once
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage_types.hpp"
#include "platform/bulk_copy.hpp"
#include "platform/file.hpp"

namespace tovask::ftp::engine {

struct TransferOutcome {
  std::uint64_t bytes = 0;            // sent or written, also when it failed
  std::optional<StorageError> error;  // empty on success
  bool opened = true;                 // false: an upload's file did not open, `error` says why

  bool ok() const { return !error; }
};

// Ends a data connection that did not carry its transfer to the end (a
// failure on our side, a stop): the peer sees a reset, never an orderly end
// that it could take for a complete file.
void reset_data_connection(asio::ip::tcp::socket& data);
// Ends a data connection in order: all of what was sent (perhaps nothing)
// is the whole of it. For a download or listing that failed before its first
// byte, which the final reply then explains.
void end_data_connection(asio::ip::tcp::socket& data);

// The three copies below stream through bounded buffers, never a whole file.
// They run on the data socket's executor; blocking file I/O goes to a small
// process-wide thread pool. Each ends `data` before it returns: in order when
// the copy is complete, with a reset otherwise. A broken data connection is
// TransferAborted, and so is a stop through the cancellation slot the copy was
// spawned with (it never throws for it).

// Where a copy adds the bytes of each chunk as it moves it, for the live
// view: one relaxed add per chunk sent or received, read by other threads.
// Optional. Shared, since a copy on a lane of its own holds it to its end.
using ByteCounter = platform::BulkCounter;
using Counted = std::shared_ptr<ByteCounter>;

// How RETR moves the bytes. Best copies inside the kernel (on Linux sendfile,
// a large file on a lane of its own when one is free, bulk_lanes.hpp; on
// Windows TransmitFile) and falls back to Buffered for a file the kernel
// refuses before its first byte. Buffered and InKernel (on the session's
// thread, no lane and no fallback: a refusal is NotImplemented) let tests pin
// down each path.
enum class SendMethod { Best, Buffered, InKernel };

// RETR: `file` from `offset` to its end (nothing when offset is past the end).
asio::awaitable<TransferOutcome> send_file_contents(asio::ip::tcp::socket data, platform::File file,
                                                    std::uint64_t offset,
                                                    SendMethod method = SendMethod::Best,
                                                    Counted counted = nullptr);

// How STOR receives. Best takes a lane of its own where the OS has one and
// one is free (Linux: from the socket into the file inside the kernel), else
// like OnSessionThread: the session's thread reads, the blocking pool writes.
enum class ReceiveMethod { Best, OnSessionThread };

// A step that follows the flush of a received file on the thread that flushed
// it, before the copy reports success: STOR makes the file's name durable
// there, saving a hop between threads per upload. Its error fails the copy.
using AfterFlush = std::function<std::optional<StorageError>()>;

// Opens the file an upload writes into. It runs on the thread that receives
// the upload, where it has one of its own: a small upload then takes one hop
// between threads and back, not two.
using OpenUpload = std::function<StorageResult<platform::File>()>;

// STOR, STOU, APPE: opens the file with `open`, sets its length to `offset`
// (a file opened for appending is left as it is, and each write goes to its
// end), writes everything the peer sends from there until it closes the connection,
// then flushes the data to disk (and runs `after_flush`), so success means the
// bytes are stored. A file that does not open resets the connection before a
// byte is read; the outcome has `opened` false and the open's error. A write,
// writeback or flush that fails ends it with a reset, never as a success; a
// full disk is AllocationExceeded (552), other failures follow the OS error.
asio::awaitable<TransferOutcome> receive_file_contents(asio::ip::tcp::socket data, OpenUpload open,
                                                       std::uint64_t offset,
                                                       Counted counted = nullptr,
                                                       ReceiveMethod method = ReceiveMethod::Best,
                                                       AfterFlush after_flush = {});

// The next part of a listing's text, made off the network threads: its
// pieces, none at the end of the listing.
using NextListingPart = std::function<asio::awaitable<StorageResult<std::vector<std::string>>>()>;

// LIST, NLST, MLSD: each part of the listing as it is made, the next asked for
// only once the last one is written, so that a listing holds one part while
// its client reads slowly; then the end of the data. A part that fails ends
// the data with a reset and the outcome has its error.
asio::awaitable<TransferOutcome> send_listing(asio::ip::tcp::socket data, NextListingPart next,
                                              Counted counted = nullptr);

}  // namespace tovask::ftp::engine
