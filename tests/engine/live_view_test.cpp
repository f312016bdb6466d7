// The live view of sessions and their transfers, and cutting a session off.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine_support.hpp"
#include "platform/paths.hpp"
#include "support/test_socket.hpp"
#include "support/test_system.hpp"

namespace tovask::ftp::engine::testing {
namespace {

using namespace std::chrono_literals;

TestServer::Options ports(std::uint16_t first) {
  TestServer::Options o;
  o.passive_first = first;
  o.passive_last = static_cast<std::uint16_t>(first + 9);
  return o;
}

// Waits until the view satisfies `pred`; the last view seen.
std::vector<SessionView> wait_view(
    const TestServer& server, const std::function<bool(const std::vector<SessionView>&)>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  auto view = server.live().snapshot();
  while (!pred(view) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    view = server.live().snapshot();
  }
  return view;
}

// The address the server logged for its n-th accepted connection.
std::string incoming_address(const TestServer& server, std::size_t n) {
  static const std::string kPrefix = "Incoming control connection from ";
  std::size_t seen = 0;
  for (const auto& rec : server.logs()) {
    if (rec.message.rfind(kPrefix, 0) == 0 && seen++ == n)
      return rec.message.substr(kPrefix.size());
  }
  return "";
}

std::vector<std::string> presence_of(const TestServer& server) {
  std::vector<std::string> out;
  for (const auto& e : server.events()) out.push_back(e.text + " " + e.meta.username);
  return out;
}

TEST(LiveView, ShowsEachSessionFromItsConnectionToItsEnd) {
  TestServer server(ports(24100));
  EXPECT_TRUE(server.live().snapshot().empty());
  auto first = std::make_unique<RawClient>(server.port());
  first->reply();  // the greeting
  auto second = std::make_unique<RawClient>(server.port());
  second->login("bob", "pw");
  // The view turns idle as the reply goes out: a moment to settle.
  auto view = wait_view(
      server, [](auto& v) { return v.size() == 2 && v[1].activity == SessionActivity::Idle; });
  ASSERT_EQ(view.size(), 2u);
  // In order of connection, each with the address of the activity lines.
  EXPECT_LT(view[0].id, view[1].id);
  EXPECT_EQ(view[0].address, incoming_address(server, 0));
  EXPECT_EQ(view[1].address, incoming_address(server, 1));
  EXPECT_NE(view[0].address, view[1].address);
  EXPECT_EQ(view[0].activity, SessionActivity::AwaitingLogin);
  EXPECT_FALSE(view[0].user);
  EXPECT_EQ(view[1].activity, SessionActivity::Idle);
  EXPECT_EQ(view[1].user, "bob");
  EXPECT_TRUE(view[1].transfers.empty());
  // A wrong password leaves the session waiting for its login.
  EXPECT_EQ(first->cmd("USER alice"), "331 Password Required\r\n");
  EXPECT_EQ(first->cmd("PASS wrong"), "530 Authentication failed\r\n");
  EXPECT_FALSE(server.live().snapshot()[0].user);
  first->cmd("USER alice");
  EXPECT_EQ(first->cmd("PASS secret"), "230 User logged in, proceed\r\n");
  EXPECT_EQ(server.live().snapshot()[0].user, "alice");

  // A session leaves the view however it ends: QUIT, the client gone, a stop.
  const std::uint64_t bob = view[1].id;
  first->cmd("QUIT");
  view = wait_view(server, [](auto& v) { return v.size() == 1; });
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].id, bob);
  second.reset();
  EXPECT_TRUE(wait_view(server, [](auto& v) { return v.empty(); }).empty());
  RawClient third(server.port());
  wait_view(server, [](auto& v) { return v.size() == 1; });
  ASSERT_TRUE(server.stop());
  EXPECT_TRUE(server.live().snapshot().empty());
}

TEST(LiveView, ShowsTheCommandBeingHandled) {
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
  };
  auto gate = std::make_shared<Gate>();
  TestServer::Options options = ports(24110);
  options.storage_probe = [gate](std::string_view call, std::string_view) {
    if (call != "make_dir") return;
    std::unique_lock lock(gate->mu);
    gate->cv.wait(lock, [&] { return gate->released; });
  };
  TestServer server(options);
  RawClient c(server.port());
  c.login();
  // The login's own command shows until just after its reply.
  wait_view(server,
            [](auto& v) { return v.size() == 1 && v[0].activity == SessionActivity::Idle; });
  c.send("XMKD slow");
  auto view = wait_view(
      server, [](auto& v) { return v.size() == 1 && v[0].activity == SessionActivity::Command; });
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].verb, "MKD");
  {
    std::lock_guard lock(gate->mu);
    gate->released = true;
    gate->cv.notify_all();
  }
  EXPECT_EQ(c.reply().substr(0, 4), "257 ");
  view = wait_view(server, [](auto& v) { return v[0].activity == SessionActivity::Idle; });
  EXPECT_EQ(view[0].activity, SessionActivity::Idle);
  EXPECT_EQ(view[0].verb, "");
}

// One session uploads and downloads at once; the figures are exact, and a
// cut-off ends both transfers with a reset and the session with a 421.
TEST(LiveView, CountsRunningTransfersAndACutOffEndsThem) {
  TestServer server(ports(24120));
  server.root().mkdir("d");
  // Sparse: a total past 4 GiB costs no disk.
  constexpr std::uint64_t kBig = (std::uint64_t{5} << 30) + 3;
  server.root().write("d/büyük dosya.bin", "");
  std::filesystem::resize_file(server.root().path() / platform::to_fs_path("d/büyük dosya.bin"),
                               kBig);
  RawClient c(server.port());
  c.login();

  const int up = c.pasv();
  ASSERT_GE(up, 0);
  EXPECT_EQ(c.cmd("STOR up.bin"), "150 Ready to receive data\r\n");
  const std::string sent(300'000, 'u');
  ASSERT_EQ(test_socket::send(up, sent.data(), sent.size()), static_cast<long>(sent.size()));
  const int down = c.pasv();
  ASSERT_GE(down, 0);
  c.cmd("REST 1000");
  EXPECT_EQ(c.cmd("RETR d/büyük dosya.bin"), "150 Sending data\r\n");

  // The upload shows exactly what was sent so far, before it is complete.
  auto view = wait_view(server, [&](auto& v) {
    if (v.size() != 1 || v[0].transfers.size() != 2) return false;
    const auto& a = v[0].transfers[0];
    const auto& b = v[0].transfers[1];
    const auto& up = a.kind == TransferKind::Upload ? a : b;
    const auto& down = a.kind == TransferKind::Upload ? b : a;
    return up.bytes == sent.size() && down.bytes > 0;
  });
  ASSERT_EQ(view.size(), 1u);
  ASSERT_EQ(view[0].transfers.size(), 2u);
  // In the order the copies started; the upload opens its file on the blocking pool, so
  // either may come first.
  const bool upload_first = view[0].transfers[0].kind == TransferKind::Upload;
  const TransferView& upload = view[0].transfers[upload_first ? 0 : 1];
  EXPECT_EQ(upload.kind, TransferKind::Upload);
  EXPECT_EQ(upload.path, "/up.bin");
  EXPECT_EQ(upload.name, "up.bin");
  EXPECT_EQ(upload.bytes, sent.size());
  EXPECT_FALSE(upload.total);
  const TransferView& download = view[0].transfers[upload_first ? 1 : 0];
  EXPECT_EQ(download.kind, TransferKind::Download);
  EXPECT_EQ(download.path, "/d" + test_system::joint() + "büyük dosya.bin");
  EXPECT_EQ(download.name, "büyük dosya.bin");
  EXPECT_EQ(download.total, kBig - 1000);
  EXPECT_LT(download.bytes, kBig - 1000);  // the client reads nothing
  EXPECT_NE(upload.id, download.id);
  EXPECT_EQ(view[0].activity, SessionActivity::Idle);

  ASSERT_TRUE(server.live().cut_off(view[0].id));
  EXPECT_EQ(c.reply(), "421 Closed by the administrator\r\n");
  EXPECT_TRUE(c.closed_by_server());
  // Wine hands a reset (SO_LINGER 0) to the peer as an orderly end at times.
  const std::string reset = test_system::running_under_wine() ? "eof" : "reset";
  for (int fd : {down, up}) {
    const std::string end = RawClient::read_to_end(fd);
    EXPECT_TRUE(end == "reset" || end == reset) << end;
  }
  EXPECT_TRUE(wait_view(server, [](auto& v) { return v.empty(); }).empty());
  ASSERT_TRUE(server.wait_events([](auto& ev) { return ev.size() == 3; }));
  EXPECT_EQ(presence_of(server),
            (std::vector<std::string>{"LoggedIn alice", "CutOff alice", "LoggedOut alice"}));
  // The id is gone for good.
  EXPECT_FALSE(server.live().cut_off(view[0].id));
}

TEST(LiveView, AFinishedTransferLeavesTheViewAndItsSessionStays) {
  TestServer server(ports(24130));
  RawClient c(server.port());
  c.login();
  const int up = c.pasv();
  ASSERT_GE(up, 0);
  EXPECT_EQ(c.cmd("STOR small.bin"), "150 Ready to receive data\r\n");
  ASSERT_EQ(wait_view(server, [](auto& v) { return v.size() == 1 && v[0].transfers.size() == 1; })
                .at(0)
                .transfers.size(),
            1u);
  RawClient::write_all(up, "hello");
  EXPECT_EQ(c.reply(), "226 File successfully written\r\n");
  auto view = server.live().snapshot();
  ASSERT_EQ(view.size(), 1u);
  EXPECT_TRUE(view[0].transfers.empty());
}

TEST(CutOff, BeforeTheLoginAndWhileIdle) {
  struct Case {
    const char* name;
    bool log_in;
    const char* user;  // as the logout event names it
  };
  for (const Case& k : {Case{"before login", false, "unknown"}, Case{"idle", true, "alice"}}) {
    SCOPED_TRACE(k.name);
    TestServer server(ports(24140));
    RawClient other(server.port());
    other.reply();  // the greeting
    RawClient c(server.port());
    if (k.log_in) {
      c.login();
    } else {
      c.reply();
      EXPECT_EQ(c.cmd("USER alice"), "331 Password Required\r\n");
    }
    auto view = wait_view(server, [](auto& v) { return v.size() == 2; });
    ASSERT_EQ(view.size(), 2u);
    const std::uint64_t id = view[1].id;
    ASSERT_TRUE(server.live().cut_off(id));
    EXPECT_EQ(c.reply(), "421 Closed by the administrator\r\n");
    EXPECT_TRUE(c.closed_by_server());
    view = wait_view(server, [](auto& v) { return v.size() == 1; });
    ASSERT_EQ(view.size(), 1u);
    EXPECT_NE(view[0].id, id);
    EXPECT_FALSE(server.live().cut_off(id));
    // The other session is untouched.
    EXPECT_EQ(other.cmd("NOOP"), "200 Successfully did nothing\r\n");
    ASSERT_TRUE(server.wait_events([&](auto& ev) { return ev.size() >= 2; }));
    auto events = presence_of(server);
    std::vector<std::string> want = {std::string("CutOff ") + k.user,
                                     std::string("LoggedOut ") + k.user};
    if (k.log_in) want.insert(want.begin(), "LoggedIn alice");
    EXPECT_EQ(events, want);
  }
}

}  // namespace
}  // namespace tovask::ftp::engine::testing
