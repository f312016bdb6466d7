// Building the server and the failures of listen.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "engine/storage.hpp"
#include "engine_support.hpp"

namespace tovask::ftp::engine::testing {
namespace {

class NoAuth final : public Authenticator {
 public:
  std::variant<std::string, AuthError> authenticate(std::string_view, const Credentials&) override {
    return AuthError{AuthError::Kind::BadUsername, {}};
  }
  std::string name() const override { return "none"; }
};

class NoUsers final : public UserDetailProvider {
 public:
  std::variant<std::shared_ptr<const UserDetail>, UserNotFound> provide_user_detail(
      std::string_view name) override {
    return UserNotFound{std::string(name)};
  }
};

ServerBuilder builder(const TempDir& root) {
  ServerBuilder b(filesystem_storage(root.str()), std::make_shared<NoAuth>());
  b.user_detail_provider(std::make_shared<NoUsers>());
  return b;
}

Status listen_once(const std::shared_ptr<Server>& server, const std::string& address) {
  asio::io_context io;
  auto done = asio::co_spawn(io, server->listen(address), asio::use_future);
  io.run();
  return done.get();
}

TEST(Server, BuildRefusesSettingsItCannotServe) {
  TempDir root;
  EXPECT_FALSE(ServerBuilder(filesystem_storage(root.str()), std::make_shared<NoAuth>()).build());
  EXPECT_FALSE(builder(root).passive_ports(0, 65535).build());
  EXPECT_FALSE(builder(root).passive_ports(11010, 11000).build());
  EXPECT_TRUE(builder(root).passive_ports(50000, 50020).build());
}

TEST(Server, ListenFailures) {
  TempDir root;
  auto server = builder(root).build();
  ASSERT_TRUE(server);
  for (std::string address : {"nonsense", "127.0.0.1", "127.0.0.1:99999", "300.1.1.1:21"}) {
    EXPECT_FALSE(listen_once(*server, address)) << address;
  }
  // A port that is already taken.
  TestServer running;
  Status st = listen_once(*server, "127.0.0.1:" + std::to_string(running.port()));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().text().find("cannot listen on 127.0.0.1:"), std::string::npos);
}

// A storage step that outlasts the grace period (a hung disk) must neither
// hold up the stop nor touch the runtime once it is gone.
TEST(Server, StopDoesNotWaitForAHungStorageStepNorCrashWhenItReturns) {
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false, released = false, returned = false;
  };
  auto gate = std::make_shared<Gate>();
  TestServer::Options options = TestServer::with_ports(20);
  options.settings.shutdown_grace = std::chrono::milliseconds(200);
  options.storage_probe = [gate](std::string_view call, std::string_view) {
    if (call != "make_dir") return;
    std::unique_lock lock(gate->mu);
    gate->entered = true;
    gate->cv.notify_all();
    gate->cv.wait(lock, [&] { return gate->released; });
  };
  auto server = std::make_unique<TestServer>(options);
  RawClient c(server->port());
  c.login();
  c.send("MKD hung");
  {
    std::unique_lock lock(gate->mu);
    ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->entered; }));
  }
  auto started = std::chrono::steady_clock::now();
  Status st = server->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().text().find("grace period expired"), std::string::npos);
  server.reset();  // the runtime and the session are gone; the step still runs

  // The step returns and hands its result back: the process must live on.
  auto done = std::async(std::launch::async, [gate] {
    std::lock_guard lock(gate->mu);
    gate->released = true;
    gate->cv.notify_all();
  });
  done.get();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Another server runs fine after that.
  TestServer next(TestServer::with_ports(20));
  RawClient d(next.port());
  d.login();
  EXPECT_EQ(d.cmd("MKD fine"), "257 /fine\r\n");
}

}  // namespace
}  // namespace tovask::ftp::engine::testing
