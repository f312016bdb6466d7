#include "engine/transfer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "data/loopback.hpp"
#include "platform/transmit_file.hpp"
#include "support/test_file.hpp"
#include "support/test_system.hpp"

namespace tovask::ftp::engine {
namespace {

std::optional<StorageErrorKind> error_kind(const TransferOutcome& outcome) {
  if (!outcome.error) return std::nullopt;
  return outcome.error->kind;
}

using test::Pair;
using test::run;

// Opens `p` for an upload on the thread that receives it, as the session's
// opener does; a file that cannot be opened is the storage's FileUnavailable.
OpenUpload opens(const std::string& p) {
  return [p]() -> StorageResult<platform::File> {
    platform::File f = test_file::open_for_writing(p);
    if (!f.is_open()) return StorageError{StorageErrorKind::FileUnavailable};
    return f;
  };
}

using Pieces = std::vector<std::string>;

// A listing made of `parts` in order, then its end; `asked` counts the parts
// the copy asked for. With `endless`, the last part comes again and again.
NextListingPart parts_of(std::vector<Pieces> parts, std::shared_ptr<int> asked = nullptr,
                         bool endless = false) {
  auto left = std::make_shared<std::deque<Pieces>>(parts.begin(), parts.end());
  return [left, asked, endless]() -> asio::awaitable<StorageResult<Pieces>> {
    if (asked) ++*asked;
    if (left->empty()) co_return Pieces{};
    Pieces part = left->front();
    if (!endless || left->size() > 1) left->pop_front();
    co_return part;
  };
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Each way RETR can move the bytes; InKernel proves the system's in-kernel
// copy (TransmitFile on Windows) ran, with no buffered copy behind it.
constexpr SendMethod kMethods[] = {SendMethod::Best, SendMethod::Buffered, SendMethod::InKernel};

const char* method_name(SendMethod method) {
  switch (method) {
    case SendMethod::Best:
      return "best";
    case SendMethod::Buffered:
      return "buffered";
    case SendMethod::InKernel:
      return "in kernel";
  }
  return "?";
}

class Transfer : public testing::Test {
 protected:
  void SetUp() override { dir_ = test_file::make_temp_dir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  std::string put(const char* name, const std::string& contents) const {
    std::ofstream(path(name), std::ios::binary) << contents;
    return path(name);
  }
  std::string get(const char* name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // RETR over a fresh pair; returns what the client received. The live
  // view's count of the copy is exactly what arrived.
  std::string retr(const std::string& p, std::uint64_t offset, SendMethod method,
                   TransferOutcome& outcome) {
    Pair pair(io_);
    std::string received;
    auto counted = std::make_shared<ByteCounter>(0);
    std::thread reader([&] { received = pair.client.read_all(); });
    outcome = run(io_, send_file_contents(std::move(pair.server), test_file::open_for_reading(p),
                                          offset, method, counted));
    reader.join();
    EXPECT_EQ(counted->load(), received.size()) << "offset " << offset;
    return received;
  }

  // STOR over a fresh pair: the client sends `data` and closes. The live
  // view counts what arrived: all that was sent once the copy is complete.
  TransferOutcome stor(const std::string& p, std::uint64_t offset, const std::string& data,
                       ReceiveMethod method = ReceiveMethod::Best) {
    Pair pair(io_);
    auto counted = std::make_shared<ByteCounter>(0);
    std::thread writer([&] {
      pair.client.write_all(data);
      pair.client.close_send();
      pair.client.read_all();
    });
    TransferOutcome outcome =
        run(io_, receive_file_contents(std::move(pair.server), opens(p), offset, counted, method));
    writer.join();
    EXPECT_GE(counted->load(), outcome.bytes);
    if (outcome.ok()) {
      EXPECT_EQ(counted->load(), data.size());
    }
    return outcome;
  }

  asio::io_context io_;
  std::filesystem::path dir_;
};

TEST_F(Transfer, RetrSendsFromTheOffsetToTheEnd) {
  // Larger than the copy buffers and a socket buffer, not a multiple of either,
  // and large enough for a lane of its own from the first offsets.
  const std::string contents = random_bytes((5 << 20) + 17, 1);
  const std::string p = put("f.bin", contents);
  const std::uint64_t size = contents.size();
  for (SendMethod method : kMethods) {
    SCOPED_TRACE(method_name(method));
    for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{5}, size - 1, size, size + 100}) {
      TransferOutcome outcome;
      const std::string got = retr(p, offset, method, outcome);
      const std::string want = offset < size ? contents.substr(offset) : "";
      EXPECT_TRUE(outcome.ok()) << "offset " << offset;
      EXPECT_EQ(outcome.bytes, want.size()) << "offset " << offset;
      EXPECT_TRUE(got == want) << "offset " << offset << ", got " << got.size() << " bytes";
    }
    TransferOutcome outcome;
    EXPECT_EQ(retr(put("empty", ""), 0, method, outcome), "");
    EXPECT_TRUE(outcome.ok());
  }
}

TEST_F(Transfer, RetrOfTheTailOfAFilePast4GiB) {
  // Sparse: the 5 GiB cost no disk. Only the tail holds bytes, so an offset
  // cut to its low 32 bits would send zeros.
  constexpr std::uint64_t kSize = (std::uint64_t{5} << 30) + 3;
  const std::string tail = random_bytes((2 << 20) + 5, 9);
  const std::filesystem::path p = dir_ / "sparse.bin";
  test_file::make_sparse(p, kSize);
  {
    std::fstream out(p, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(kSize - tail.size()));
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    ASSERT_TRUE(out.good());
  }
  for (SendMethod method : kMethods) {
    SCOPED_TRACE(method_name(method));
    for (std::uint64_t from_end : {std::uint64_t{tail.size()}, std::uint64_t{1000}}) {
      TransferOutcome outcome;
      const std::string got = retr(p.string(), kSize - from_end, method, outcome);
      EXPECT_TRUE(outcome.ok()) << "from the end " << from_end;
      EXPECT_EQ(outcome.bytes, from_end);
      EXPECT_TRUE(got == tail.substr(tail.size() - from_end))
          << "from the end " << from_end << ", got " << got.size() << " bytes";
    }
  }
}

TEST_F(Transfer, RetrWithNoTransmitPlaceFreeFallsBackToTheBufferedCopy) {
  if (!platform::transmit_file_available()) GTEST_SKIP() << "only TransmitFile has places";
  std::vector<platform::TransmitPlace> taken;
  for (int i = 0; i < 16; ++i) {
    platform::TransmitPlace place = platform::take_transmit_place();
    if (!place) break;
    taken.push_back(std::move(place));
  }
  if (taken.size() == 16) GTEST_SKIP() << "a server edition: TransmitFile has no limit";
  const std::string contents = random_bytes((1 << 20) + 3, 11);
  const std::string p = put("f.bin", contents);
  TransferOutcome outcome;
  EXPECT_TRUE(retr(p, 7, SendMethod::Best, outcome) == contents.substr(7));
  EXPECT_TRUE(outcome.ok());
  // The in-kernel copy alone is refused before its first byte.
  EXPECT_EQ(retr(p, 7, SendMethod::InKernel, outcome), "");
  EXPECT_EQ(error_kind(outcome), StorageErrorKind::NotImplemented);
  taken.pop_back();
  EXPECT_TRUE(retr(p, 7, SendMethod::InKernel, outcome) == contents.substr(7));
  EXPECT_TRUE(outcome.ok());
}

TEST_F(Transfer, RetrToAClientThatGivesUpIsAborted) {
  // Far more than the socket buffers of both ends hold.
  const std::string p = put("big.bin", random_bytes(64 << 20, 2));
  for (SendMethod method : {SendMethod::Buffered, SendMethod::Best, SendMethod::InKernel}) {
    SCOPED_TRACE(method_name(method));
    if (method != SendMethod::Buffered && platform::transmit_file_available() &&
        test_system::running_under_wine()) {
      GTEST_SKIP() << "under Wine a pending TransmitFile may never learn of the peer's reset "
                      "(Windows fails the send)";
    }
    Pair pair(io_);
    std::thread quitter([&] {
      char first[1024];
      asio::read(pair.client.socket(), asio::buffer(first));
      pair.client.reset();
    });
    auto counted = std::make_shared<ByteCounter>(0);
    const TransferOutcome outcome =
        run(io_, send_file_contents(std::move(pair.server), test_file::open_for_reading(p), 0,
                                    method, counted));
    quitter.join();
    EXPECT_EQ(error_kind(outcome), StorageErrorKind::TransferAborted);
    EXPECT_LT(outcome.bytes, std::uint64_t{64} << 20);
    // A copy cut short still counted what it moved.
    EXPECT_EQ(counted->load(), outcome.bytes);
  }
}

TEST_F(Transfer, StorWritesFromTheOffset) {
  struct Case {
    const char* before;  // nullptr: no file yet
    std::uint64_t offset;
    std::string data;
    std::string after;
  };
  const Case cases[] = {
      {"0123456789", 5, "abc", "01234abc"},  // REST 5, STOR of 3 bytes
      {"0123456789", 0, "xy", "xy"},         // an existing file is emptied first
      {"0123456789", 0, "", ""},
      {"01", 4, "z", std::string("01\0\0z", 5)},
      {nullptr, 0, "new", "new"},
  };
  for (ReceiveMethod method : {ReceiveMethod::Best, ReceiveMethod::OnSessionThread}) {
    for (const Case& c : cases) {
      std::filesystem::remove(path("s.txt"));
      if (c.before) put("s.txt", c.before);
      const TransferOutcome outcome = stor(path("s.txt"), c.offset, c.data, method);
      EXPECT_TRUE(outcome.ok()) << c.after;
      EXPECT_EQ(outcome.bytes, c.data.size());
      EXPECT_EQ(get("s.txt"), c.after);
    }
  }
}

TEST_F(Transfer, AnUploadIntoAFileThatAppendsGoesToItsEnd) {
  // The offset means nothing then; nothing is cut. Small and past the first
  // writeback step, on a lane and on the session's thread.
  for (ReceiveMethod method : {ReceiveMethod::Best, ReceiveMethod::OnSessionThread}) {
    for (std::size_t size : {std::size_t{3}, std::size_t{(9 << 20) + 1}}) {
      put("a.bin", "0123456789");
      const std::string data = random_bytes(size, 6);
      Pair pair(io_);
      std::thread writer([&] {
        pair.client.write_all(data);
        pair.client.close_send();
        pair.client.read_all();
      });
      OpenUpload open = [p = path("a.bin")]() -> StorageResult<platform::File> {
        return test_file::open_for_appending(p);
      };
      const TransferOutcome outcome =
          run(io_, receive_file_contents(std::move(pair.server), open, 4, nullptr, method));
      writer.join();
      EXPECT_TRUE(outcome.ok()) << size;
      EXPECT_TRUE(get("a.bin") == "0123456789" + data) << size;
    }
  }
}

TEST_F(Transfer, StorOfALargeFileArrivesWhole) {
  // Past the first step at which written data is handed to writeback, and
  // from an offset inside an existing file.
  const std::string contents = random_bytes((9 << 20) + 3, 3);
  for (ReceiveMethod method : {ReceiveMethod::Best, ReceiveMethod::OnSessionThread}) {
    put("big.bin", "head-and-more");
    const TransferOutcome outcome = stor(path("big.bin"), 4, contents, method);
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.bytes, contents.size());
    EXPECT_TRUE(get("big.bin") == "head" + contents);
  }
}

TEST_F(Transfer, StorFromAClientThatResetsIsAborted) {
  if (test_system::running_under_wine()) {
    GTEST_SKIP()
        << "under Wine a connection closed with SO_LINGER 0 reaches the peer as an orderly "
           "end, not the reset Windows sends";
  }
  Pair pair(io_);
  std::thread quitter([&] {
    pair.client.write_all(random_bytes(100000, 4));
    pair.client.reset();
  });
  const TransferOutcome outcome =
      run(io_, receive_file_contents(std::move(pair.server), opens(path("r.bin")), 0));
  quitter.join();
  EXPECT_EQ(error_kind(outcome), StorageErrorKind::TransferAborted);
}

TEST_F(Transfer, StorWhoseFileDoesNotOpenResetsBeforeReadingAndSaysWhy) {
  // Its folder is missing: the open fails on the thread that would receive.
  const std::string missing = path("no-such-folder/up.bin");
  for (ReceiveMethod method : {ReceiveMethod::Best, ReceiveMethod::OnSessionThread}) {
    Pair pair(io_);
    // The reset reaches the client's write when it comes before it (the
    // write then takes the error), else its read.
    std::error_code sent, end;
    std::thread client([&] {
      asio::write(pair.client.socket(), asio::buffer(random_bytes(4096, 5)), sent);
      char byte;
      if (!sent) pair.client.socket().read_some(asio::buffer(&byte, 1), end);
    });
    const TransferOutcome outcome =
        run(io_, receive_file_contents(std::move(pair.server), opens(missing), 0, nullptr, method));
    client.join();
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(error_kind(outcome), StorageErrorKind::FileUnavailable);
    EXPECT_EQ(outcome.bytes, 0u);
    EXPECT_FALSE(std::filesystem::exists(missing));
    // A reset, never an orderly end that the client could take for a stored file.
    EXPECT_TRUE(sent == asio::error::connection_reset || end == asio::error::connection_reset ||
                (test_system::running_under_wine() && end == asio::error::eof))
        << sent.message() << " / " << end.message();
  }
}

TEST_F(Transfer, StorToAFileSystemThatRefusesTheBytesFails) {
  if (test_system::running_under_wine()) {
    GTEST_SKIP() << "Wine does not enforce locked byte ranges on writes, Windows' stand-in "
                    "here for a disk that refuses bytes";
  }
  // The file system refuses the bytes past 1 MiB, as a failing disk would.
  std::optional<test_file::WriteLimit> limit(std::in_place, path("limited.bin"), 1 << 20);
  const TransferOutcome outcome = stor(path("limited.bin"), 0, random_bytes(3 << 20, 5));
  limit.reset();
  // Windows names a write into a locked range a lock violation: access denied.
  EXPECT_EQ(error_kind(outcome), test_system::windows_rules() ? StorageErrorKind::AccessDenied
                                                              : StorageErrorKind::LocalFailure);
  ASSERT_TRUE(outcome.error);
  EXPECT_NE(outcome.error->os_error, 0);
  EXPECT_LE(outcome.bytes, std::uint64_t{1} << 20);
}

TEST_F(Transfer, AnUploadWhoseBytesDoNotReachTheDiskFails) {
  // The disk takes the writes into its cache and fails them on the way down:
  // only the writeback and the flush see it, and the upload must not end as
  // stored. On a lane below its first writeback step (the flush sees it),
  // past two steps (the writeback does), and on the session's thread.
  test_file::FailingDisk disk;
  if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
  struct Case {
    ReceiveMethod method;
    std::size_t size;
  };
  const Case cases[] = {{ReceiveMethod::Best, 3 << 20},
                        {ReceiveMethod::Best, 20 << 20},
                        {ReceiveMethod::OnSessionThread, 3 << 20}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string p = (disk.path() / ("up" + std::to_string(++n))).string();
    Pair pair(io_);
    std::error_code sent, end;
    std::thread client([&] {
      asio::write(pair.client.socket(), asio::buffer(random_bytes(c.size, 9)), sent);
      pair.client.close_send();
      char byte;
      if (!sent) pair.client.socket().read_some(asio::buffer(&byte, 1), end);
    });
    // As the session's STOR does: the file's name is synced after its data.
    AfterFlush name = []() -> std::optional<StorageError> { return std::nullopt; };
    const TransferOutcome outcome = run(
        io_, receive_file_contents(std::move(pair.server), opens(p), 0, nullptr, c.method, name));
    client.join();
    ASSERT_TRUE(outcome.error) << c.size << " bytes, 226 for data that is not on disk";
    EXPECT_TRUE(outcome.error->kind == StorageErrorKind::AllocationExceeded ||
                outcome.error->kind == StorageErrorKind::LocalFailure)
        << outcome.error->text();
    // A reset, not the orderly end of a stored file.
    EXPECT_TRUE(sent == asio::error::connection_reset || end == asio::error::connection_reset)
        << sent.message() << " / " << end.message();
  }
}

TEST_F(Transfer, AStopEndsACopyThatWouldWaitForever) {
  // Clients that neither read, nor send, nor close: only the stop ends the copy.
  const std::string big = random_bytes(64 << 20, 8);
  const std::string p = put("big.bin", big);
  enum class Kind { RetrBest, RetrBuffered, RetrInKernel, StorBest, Stor, Listing };
  for (Kind kind : {Kind::RetrBest, Kind::RetrBuffered, Kind::RetrInKernel, Kind::StorBest,
                    Kind::Stor, Kind::Listing}) {
    Pair pair(io_);
    const SendMethod send = kind == Kind::RetrBest       ? SendMethod::Best
                            : kind == Kind::RetrBuffered ? SendMethod::Buffered
                                                         : SendMethod::InKernel;
    asio::awaitable<TransferOutcome> copy =
        kind == Kind::StorBest || kind == Kind::Stor
            ? receive_file_contents(
                  std::move(pair.server), opens(path("up.bin")), 0, nullptr,
                  kind == Kind::StorBest ? ReceiveMethod::Best : ReceiveMethod::OnSessionThread)
        : kind == Kind::Listing
            ? send_listing(std::move(pair.server), parts_of({{big}}))
            : send_file_contents(std::move(pair.server), test_file::open_for_reading(p), 0, send);
    asio::cancellation_signal stop;
    std::optional<TransferOutcome> outcome;
    asio::co_spawn(
        io_, std::move(copy),
        asio::bind_cancellation_slot(stop.slot(), [&](std::exception_ptr e, TransferOutcome o) {
          EXPECT_FALSE(e) << "threw instead";
          outcome = o;
        }));
    asio::steady_timer later(io_, std::chrono::milliseconds(50));
    later.async_wait([&](std::error_code) { stop.emit(asio::cancellation_type::terminal); });
    io_.restart();
    io_.run();
    ASSERT_TRUE(outcome) << static_cast<int>(kind);
    EXPECT_EQ(error_kind(*outcome), StorageErrorKind::TransferAborted) << static_cast<int>(kind);
  }
}

TEST_F(Transfer, ARetrStoppedInTheMiddleReachesTheClientCut) {
  const std::string contents = random_bytes(64 << 20, 10);
  const std::string p = put("big.bin", contents);
  for (SendMethod method : kMethods) {
    SCOPED_TRACE(method_name(method));
    Pair pair(io_);
    asio::cancellation_signal stop;
    std::string received;
    std::error_code end;
    // The client takes the first MiB, stops reading a while so that the copy
    // waits on a full connection, then has the copy stopped and reads the rest.
    std::thread client([&] {
      received.resize(1 << 20);
      asio::read(pair.client.socket(), asio::buffer(received), end);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      asio::post(io_, [&] { stop.emit(asio::cancellation_type::terminal); });
      asio::read(pair.client.socket(), asio::dynamic_buffer(received), end);
    });
    auto counted = std::make_shared<ByteCounter>(0);
    std::optional<TransferOutcome> outcome;
    asio::co_spawn(
        io_,
        send_file_contents(std::move(pair.server), test_file::open_for_reading(p), 0, method,
                           counted),
        asio::bind_cancellation_slot(stop.slot(), [&](std::exception_ptr e, TransferOutcome o) {
          EXPECT_FALSE(e) << "threw instead";
          outcome = o;
        }));
    io_.restart();
    io_.run();
    client.join();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(error_kind(*outcome), StorageErrorKind::TransferAborted);
    EXPECT_EQ(counted->load(), outcome->bytes);
    // A cut, not a whole file: fewer bytes, each of them right, and a reset
    // (which Wine at times hands over as an orderly end).
    EXPECT_GE(received.size(), std::size_t{1} << 20);
    EXPECT_LT(received.size(), contents.size());
    EXPECT_LE(received.size(), outcome->bytes);
    EXPECT_TRUE(contents.compare(0, received.size(), received) == 0);
    const bool reset = end == asio::error::connection_reset;
    EXPECT_TRUE(reset || (test_system::running_under_wine() && end == asio::error::eof))
        << end.message();
  }
}

TEST_F(Transfer, ListingIsSentThenTheConnectionEnds) {
  const std::string big = random_bytes(1 << 20, 7);
  const std::vector<std::vector<std::string>> listings = {
      {"a\r\nb\r\n"}, {}, {""}, {big}, {big.substr(0, 1000), "", big.substr(1000)}};
  for (const auto& pieces : listings) {
    std::string whole;
    for (const std::string& piece : pieces) whole += piece;
    // In one part, and a part per piece.
    std::vector<Pieces> one_each;
    for (const std::string& piece : pieces) one_each.push_back({piece});
    for (std::vector<Pieces> parts : {std::vector<Pieces>{pieces}, one_each}) {
      Pair pair(io_);
      std::string received;
      std::thread reader([&] { received = pair.client.read_all(); });
      const TransferOutcome outcome =
          run(io_, send_listing(std::move(pair.server), parts_of(parts)));
      reader.join();
      EXPECT_TRUE(outcome.ok());
      EXPECT_EQ(outcome.bytes, whole.size());
      EXPECT_TRUE(received == whole);
    }
  }
}

TEST_F(Transfer, AListingAsksForItsNextPartOnlyOnceTheLastIsWritten) {
  // A client that reads nothing: the listing holds what the sockets between
  // take and one part, however long it is, and asks for no more.
  const Pieces part = {random_bytes(64 << 10, 12)};
  Pair pair(io_);
  auto asked = std::make_shared<int>(0);
  asio::cancellation_signal stop;
  std::optional<TransferOutcome> outcome;
  asio::co_spawn(io_, send_listing(std::move(pair.server), parts_of({part}, asked, true)),
                 asio::bind_cancellation_slot(
                     stop.slot(), [&](std::exception_ptr, TransferOutcome o) { outcome = o; }));
  std::optional<int> after_a_while;
  asio::steady_timer later(io_, std::chrono::milliseconds(300));
  later.async_wait([&](std::error_code) {
    after_a_while = *asked;
    stop.emit(asio::cancellation_type::terminal);
  });
  io_.restart();
  io_.run();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(error_kind(*outcome), StorageErrorKind::TransferAborted);
  ASSERT_TRUE(after_a_while);
  // 64 MiB would be 1024 parts; loopback buffers take a few MiB at most.
  EXPECT_LT(*after_a_while, 200);
  // A part is asked for only once the one before is written.
  const std::uint64_t part_size = 64 << 10;
  EXPECT_GE(outcome->bytes, static_cast<std::uint64_t>(*after_a_while - 1) * part_size);
  EXPECT_LE(outcome->bytes, static_cast<std::uint64_t>(*after_a_while) * part_size);
}

}  // namespace
}  // namespace tovask::ftp::engine
