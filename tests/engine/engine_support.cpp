/*
 * Runs a real FTP engine inside the test process and talks to it over loopback sockets. TestServer
 * builds the engine on a temporary root folder and runs it on two threads; the engine's events,
 * log records, port and final result are gathered in one Shared object, whose mutex and condition
 * variable are the meeting point with the test's thread. RawClient is the other end: it sends
 * command lines, cuts the answers into whole replies and opens the data connections. A test makes
 * the server first, then clients for its port, and afterwards waits for the recorded events.
 * Shutdown has to be asked for while the two threads still run.
 */
#include "engine_support.hpp"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "engine/storage.hpp"
#include "platform/paths.hpp"
#include "support/test_socket.hpp"

namespace tovask::ftp::engine::testing {

namespace fs = std::filesystem;

// create_directory returns true only when it made the folder itself, so a name that is already
// taken draws another number, and the destructor removes a folder that belongs to this object.
TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path_ = fs::temp_directory_path() / ("tovask-engine-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  // With an error code a failed removal cannot throw out of the destructor. remove_all deletes
  // symbolic links without following them, so a link in the folder does not cost its target.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Names are UTF-8, as the server's are; a narrow path would be read in the
// ANSI code page on Windows.
void TempDir::write(const std::string& rel, const std::string& contents) const {
  // Binary mode keeps "\n" from becoming "\r\n" on Windows; the tests compare sizes and digests of
  // the exact bytes. The parent folder must exist already, as opening a stream does not make it.
  std::ofstream out(path_ / platform::to_fs_path(rel), std::ios::binary);
  out << contents;
}

std::string TempDir::read(const std::string& rel) const {
  // A missing file reads as "", the same as an empty one; exists() tells them apart.
  std::ifstream in(path_ / platform::to_fs_path(rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempDir::exists(const std::string& rel) const {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // existing. A status that cannot be read gives false.
  return fs::exists(fs::symlink_status(path_ / platform::to_fs_path(rel), ec));
}

void TempDir::mkdir(const std::string& rel) const {
  // Missing parents are made too, so "docs/full" needs one call, and a folder that is already
  // there is no error.
  fs::create_directories(path_ / platform::to_fs_path(rel));
}

std::optional<std::string> RecordedLog::get(const std::string& key) const {
  // The first match wins. As the logger's pairs come before the record's own, a logger pair hides
  // a record pair with the same key.
  for (const auto& [k, v] : pairs) {
    if (k == key) return v;
  }
  return std::nullopt;
}

namespace {

// Checks logins against a fixed map whose keys must be in lower case: the name is lowered before
// the lookup, so "Alice" finds the key "alice", but a key "Alice" would not be found by any
// spelling.
class MapAuthenticator final : public Authenticator {
 public:
  explicit MapAuthenticator(std::map<std::string, TestUser> users) : users_(std::move(users)) {}
  std::variant<std::string, AuthError> authenticate(std::string_view username,
                                                    const Credentials& creds) override {
    // This name needs no entry in the map: it throws before the lookup, which lets a test see what
    // the server does when an authenticator fails with an exception.
    if (username == "boom") throw std::runtime_error("authenticator failure");
    // Names match in any letter case, as with the configured users.
    std::string key(username);
    // tolower takes only values of unsigned char (or EOF); a UTF-8 byte above 0x7F would be
    // negative where char is signed.
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto it = users_.find(key);
    if (it == users_.end()) return AuthError{AuthError::Kind::BadUsername, {}};
    // Tested before the password, so a disabled user gets this error with a right or a wrong
    // password.
    if (!it->second.enabled) return AuthError{AuthError::Kind::ImplementationError, "disabled"};
    // A login without a password is a bad password, even for a user whose stored password is
    // empty.
    if (!creds.password || *creds.password != it->second.password) {
      return AuthError{AuthError::Kind::BadPassword, {}};
    }
    // The result is the map's own spelling, not what the client typed. MapUserProvider compares
    // names exactly, so this is the form it can find.
    return it->first;
  }
  std::string name() const override { return "Test::MapAuthenticator"; }

 private:
  std::map<std::string, TestUser> users_;
};

// Holds copies of the name and the user, so it stays valid after the provider and its map are
// gone.
class MapUser final : public UserDetail {
 public:
  MapUser(std::string name, TestUser user) : name_(std::move(name)), user_(std::move(user)) {}
  std::string text() const override { return name_; }
  std::optional<std::string> home() const override { return user_.home; }
  bool account_enabled() const override { return user_.enabled; }

 private:
  std::string name_;
  TestUser user_;
};

class MapUserProvider final : public UserDetailProvider {
 public:
  explicit MapUserProvider(std::map<std::string, TestUser> users) : users_(std::move(users)) {}
  std::variant<std::shared_ptr<const UserDetail>, UserNotFound> provide_user_detail(
      std::string_view login) override {
    // An exact lookup, with no folding of case as in MapAuthenticator. The view is made a string
    // because the map's default comparison takes only its key type.
    auto it = users_.find(std::string(login));
    if (it == users_.end()) return UserNotFound{std::string(login)};
    return std::make_shared<const MapUser>(it->first, it->second);
  }

 private:
  std::map<std::string, TestUser> users_;
};

// The file-system storage with a probe before every call.
class ProbedStorage final : public Storage {
 public:
  using Probe = std::function<void(std::string_view, std::string_view)>;
  ProbedStorage(std::unique_ptr<Storage> inner, Probe probe)
      : inner_(std::move(inner)), probe_(std::move(probe)) {}
  // name() and bind_home() pass straight through, without a probe.
  std::string name() const override { return inner_->name(); }
  StorageStatus bind_home(std::string_view home) override { return inner_->bind_home(home); }
  StorageResult<FileStat> metadata(std::string_view p) override {
    // The probe runs on the calling thread before the inner call: while it blocks, the storage is
    // not touched, and if it throws, the storage is not reached. It gets views, so a probe that
    // keeps the path must copy the text.
    probe_("metadata", p);
    return inner_->metadata(p);
  }
  StorageStatus each_entry(std::string_view p,
                           const std::function<void(DirEntry&&)>& each) override {
    // Both ways of listing a folder, this one and open_entries(), report "list", so a probe need
    // not know which one the engine uses.
    probe_("list", p);
    return inner_->each_entry(p, each);
  }
  StorageResult<EntryReader> open_entries(std::string_view p) override {
    probe_("list", p);
    return inner_->open_entries(p);
  }
  StorageStatus check_dir(std::string_view p) override {
    probe_("check_dir", p);
    return inner_->check_dir(p);
  }
  StorageResult<platform::File> open_read(std::string_view p) override {
    probe_("open_read", p);
    return inner_->open_read(p);
  }
  StorageResult<platform::File> open_write(std::string_view p) override {
    probe_("open_write", p);
    return inner_->open_write(p);
  }
  StorageResult<platform::File> open_append(std::string_view p) override {
    probe_("open_append", p);
    return inner_->open_append(p);
  }
  StorageStatus make_dir(std::string_view p) override {
    probe_("make_dir", p);
    return inner_->make_dir(p);
  }
  StorageStatus remove_dir(std::string_view p) override {
    probe_("remove_dir", p);
    return inner_->remove_dir(p);
  }
  StorageStatus remove_file(std::string_view p) override {
    probe_("remove_file", p);
    return inner_->remove_file(p);
  }
  StorageStatus rename(std::string_view from, std::string_view to) override {
    // Only the old path is reported; a probe does not see the new one.
    probe_("rename", from);
    return inner_->rename(from, to);
  }
  StorageStatus sync_name(std::string_view p) override {
    probe_("sync_name", p);
    return inner_->sync_name(p);
  }
  StorageStatus set_modified(std::string_view p, FileTime time) override {
    probe_("set_modified", p);
    return inner_->set_modified(p, time);
  }
  StorageResult<std::string> md5(std::string_view p, const std::atomic<bool>& cancelled) override {
    probe_("md5", p);
    return inner_->md5(p, cancelled);
  }

 private:
  std::unique_ptr<Storage> inner_;
  Probe probe_;
};

// Wraps a storage factory so that each storage it makes is probed; without a probe the factory is
// handed back unchanged. Every storage gets its own copy of the probe, so state that they should
// share must be captured by reference or pointer.
StorageFactory probed(StorageFactory inner, ProbedStorage::Probe probe) {
  if (!probe) return inner;
  return [inner, probe]() -> Result<std::unique_ptr<Storage>> {
    auto storage = inner();
    if (!storage) return storage.error();
    return std::unique_ptr<Storage>(std::make_unique<ProbedStorage>(std::move(*storage), probe));
  };
}

}  // namespace

// What the server's threads and the test share. mu guards the fields, except logout_delay, which
// is set before the threads start and only read afterwards. Each change that a wait looks at
// (events, logs, listening, result) is followed by a notify on cv.
struct TestServer::Shared final : DataListener, PresenceListener, LogSink {
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::vector<RecordedEvent> events;
  std::vector<RecordedLog> logs;
  std::function<void()> request_shutdown;
  std::uint16_t port = 0;
  bool listening = false;
  std::optional<Status> result;
  std::chrono::milliseconds logout_delay{0};

  // Takes mu itself, so a caller must not hold it: std::mutex cannot be locked twice by one
  // thread.
  void add(std::string text, const EventMeta& meta) {
    std::lock_guard lock(mu);
    events.push_back({std::move(text), meta});
    cv.notify_all();
  }
  void receive_data_event(const DataEvent& e, const EventMeta& meta) override {
    // Indexed by the numeric value of e.kind: the order must follow the enumeration, and a new
    // kind needs an entry here.
    static const char* names[] = {"Sent",    "Received",   "Deleted",
                                  "MadeDir", "RemovedDir", "Renamed"};
    std::string text = std::string(names[static_cast<int>(e.kind)]) + " " + e.path;
    if (e.kind == DataEvent::Kind::Renamed) text += " -> " + e.new_path;
    if (e.kind == DataEvent::Kind::Sent || e.kind == DataEvent::Kind::Received) {
      text += ' ';
      text += std::to_string(e.bytes);
    }
    add(std::move(text), meta);
  }
  void receive_presence_event(const PresenceEvent& e, const EventMeta& meta) override {
    // The delay comes before the event is recorded and without mu held, so the other threads can
    // go on recording and a test can look at the server while the logout is still under way.
    if (e.kind == PresenceEvent::Kind::LoggedOut) std::this_thread::sleep_for(logout_delay);
    switch (e.kind) {
      case PresenceEvent::Kind::LoggedIn:
        add("LoggedIn", meta);
        break;
      case PresenceEvent::Kind::LoggedOut:
        add("LoggedOut", meta);
        break;
      case PresenceEvent::Kind::CutOff:
        add("CutOff", meta);
        break;
    }
  }
  void log(const LogRecord& record, const KeyValues& logger_pairs) override {
    std::lock_guard lock(mu);
    RecordedLog r{record.message, logger_pairs};
    // The record's pairs go behind the logger's, the order that get() relies on.
    r.pairs.insert(r.pairs.end(), record.pairs.begin(), record.pairs.end());
    logs.push_back(std::move(r));
    cv.notify_all();
  }
};

// Limits short enough for tests, yet fitted to the waits here: the idle limit of 20 s outlasts the
// 10 s of wait_events(), so a silent client is not cut off during such a wait, and the 3 s of
// grace fit well into the 20 s that stop() allows.
EngineSettings TestServer::short_settings() {
  EngineSettings s;
  s.idle_timeout = std::chrono::milliseconds(20'000);
  s.passive_accept_timeout = std::chrono::milliseconds(5'000);
  s.transfer_command_timeout = std::chrono::milliseconds(5'000);
  s.shutdown_grace = std::chrono::milliseconds(3'000);
  s.failed_login_delay = std::chrono::milliseconds(20);
  s.passive_quarantine = std::chrono::milliseconds(300);
  return s;
}

TestServer::Options TestServer::with_ports(int slot) {
  Options o;
  // Slot 0 gives 11000-11009 and slot 89 gives 11890-11899. Slot 90 would run into 11900-11909,
  // the range of default Options.
  o.passive_first = static_cast<std::uint16_t>(11000 + slot * 10);
  o.passive_last = static_cast<std::uint16_t>(o.passive_first + 9);
  return o;
}

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(Options options) : shared_(std::make_shared<Shared>()) {
  start(std::move(options));
}

void TestServer::start(Options options) {
  // Only a missing map brings the default users; an empty map is kept and gives a server that
  // nobody can log in to.
  if (!options.users) {
    root_.mkdir("bob");
    options.users = std::map<std::string, TestUser>{
        {"alice", {"secret", "", true}},
        {"bob", {"pw", "bob", true}},
    };
  }
  for (auto& [name, user] : *options.users) {
    // Makes homes absolute: "bob" becomes <root>/bob. The empty home is handled apart because
    // joining a path with "" would add a trailing separator. This must come before the
    // authenticator and the provider take their copies of the map.
    if (!fs::path(user.home).is_absolute()) {
      user.home = user.home.empty() ? root_.str() : (root_.path() / user.home).string();
    }
  }
  ServerBuilder builder(probed(filesystem_storage(root_.str()), options.storage_probe),
                        std::make_shared<MapAuthenticator>(*options.users));
  // The callbacks hold this pointer instead of the TestServer, so a late one still finds its data
  // alive.
  auto shared = shared_;
  shared->logout_delay = options.logout_delay;
  builder.greeting(options.greeting)
      .user_detail_provider(std::make_shared<MapUserProvider>(*options.users))
      .passive_ports(options.passive_first, options.passive_last)
      .data_listener(shared)
      .presence_listener(shared)
      .logger(shared)
      .settings(options.settings)
      .live_sessions(live_)
      .shutdown_indicator([shared](std::function<void()> request) {
        std::lock_guard lock(shared->mu);
        shared->request_shutdown = std::move(request);
      })
      .on_listening([shared](std::uint16_t port) {
        std::lock_guard lock(shared->mu);
        shared->port = port;
        shared->listening = true;
        shared->cv.notify_all();
      });
  auto server = builder.build();
  if (!server) throw std::runtime_error(server.error().text());
  asio::co_spawn(
      io_,
      [server = *server, shared]() -> asio::awaitable<void> {
        Status st = co_await server->listen("127.0.0.1:0");
        std::lock_guard lock(shared->mu);
        shared->result = st;
        shared->cv.notify_all();
      },
      asio::detached);
  // Started after co_spawn, since run() returns at once when the context has no work.
  for (int i = 0; i < 2; ++i) threads_.emplace_back(options.thread_stack, [this] { io_.run(); });
  std::unique_lock lock(shared_->mu);
  // A result before listening means that listen failed early; it ends the wait at once instead of
  // after 10 s, and the check below throws.
  shared_->cv.wait_for(lock, std::chrono::seconds(10),
                       [&] { return shared_->listening || shared_->result.has_value(); });
  if (!shared_->listening) throw std::runtime_error("test server did not start");
  port_ = shared_->port;
}

// Can be called again: later calls return the saved result. stopped_ has no lock, so the calls
// must come from one thread at a time.
Status TestServer::stop() {
  if (stopped_) return *result_;
  stopped_ = true;
  std::function<void()> request;
  {
    std::lock_guard lock(shared_->mu);
    request = shared_->request_shutdown;
  }
  // Called on a copy with mu released, because the shutdown leads to callbacks that lock mu
  // themselves.
  if (request) request();
  {
    std::unique_lock lock(shared_->mu);
    // The io threads must still be running here, as the coroutine on them sets the result. That is
    // why io_.stop() and the joins come after the wait.
    shared_->cv.wait_for(lock, std::chrono::seconds(20),
                         [&] { return shared_->result.has_value(); });
    result_ = shared_->result.value_or(Status(Error("listen did not return")));
  }
  io_.stop();
  for (auto& t : threads_) t.join();
  threads_.clear();
  return *result_;
}

TestServer::~TestServer() {
  // Joins the threads before any member goes. root_ is declared first and so is destroyed last,
  // when no server thread uses its files any more.
  stop();
}

std::vector<RecordedEvent> TestServer::events() const {
  // Returns a copy made under the lock, so the caller can walk it while the server records more.
  std::lock_guard lock(shared_->mu);
  return shared_->events;
}

std::vector<RecordedLog> TestServer::logs() const {
  std::lock_guard lock(shared_->mu);
  return shared_->logs;
}

// pred runs with mu held, so it must not call events() or logs() on the same server. It is tried
// at once and after each notify; false means that 10 s passed without a match.
bool TestServer::wait_events(
    const std::function<bool(const std::vector<RecordedEvent>&)>& pred) const {
  std::unique_lock lock(shared_->mu);
  return shared_->cv.wait_for(lock, std::chrono::seconds(10),
                              [&] { return pred(shared_->events); });
}

bool TestServer::wait_logs(const std::function<bool(const RecordedLog&)>& pred,
                           std::size_t count) const {
  std::unique_lock lock(shared_->mu);
  return shared_->cv.wait_for(lock, std::chrono::seconds(10), [&] {
    // Counts over all records since the start, including those from before the call, so a record
    // that came early is not missed.
    return static_cast<std::size_t>(
               std::count_if(shared_->logs.begin(), shared_->logs.end(), pred)) >= count;
  });
}

int RawClient::connect_to(std::uint16_t port) {
  return connect_from(0, port);
}

int RawClient::connect_from(std::uint32_t from_ip, std::uint16_t port) {
  return test_socket::connect_loopback(port, from_ip, std::chrono::seconds(10));
}

// The address is kept so that pasv() and epsv() connect from the same one as the control
// connection.
RawClient::RawClient(std::uint16_t port, std::uint32_t from_ip) : from_ip_(from_ip) {
  fd_ = connect_from(from_ip, port);
  if (fd_ < 0) throw std::runtime_error("connect failed");
}

std::uint16_t RawClient::pasv_port() {
  std::string r = cmd("PASV");
  unsigned p1, p2;
  // Both numbers must be read; a refusal or another address gives 0. The port comes as two bytes:
  // "42,251" is 42 * 256 + 251 = 11003.
  if (std::sscanf(r.c_str(), "227 Entering Passive Mode (127,0,0,1,%u,%u)", &p1, &p2) != 2) {
    return 0;
  }
  return static_cast<std::uint16_t>(p1 * 256 + p2);
}

int RawClient::pasv() {
  std::uint16_t port = pasv_port();
  return port == 0 ? -1 : connect_from(from_ip_, port);
}

int RawClient::epsv() {
  std::string r = cmd("EPSV");
  unsigned port;
  // Here the port is one decimal number: "(|||11003|)" gives 11003.
  if (std::sscanf(r.c_str(), "229 Entering Extended Passive Mode (|||%u|)", &port) != 1) return -1;
  return connect_from(from_ip_, static_cast<std::uint16_t>(port));
}

std::string RawClient::read_all(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    long n = test_socket::receive(fd, buf, sizeof buf);
    // An orderly end and an error both stop the loop, so the result may be cut short without
    // notice; read_to_end() tells the two apart.
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  test_socket::close(fd);
  return out;
}

std::string RawClient::read_to_end(int fd, std::string* bytes) {
  char buf[65536];
  std::string how;
  for (;;) {
    long n = test_socket::receive(fd, buf, sizeof buf);
    if (n > 0) {
      if (bytes) bytes->append(buf, static_cast<std::size_t>(n));
      continue;
    }
    // Taken before the close below, as a later socket call may change the last error.
    how = n == 0 ? "eof" : test_socket::last_error();
    break;
  }
  test_socket::close(fd);
  return how;
}

void RawClient::write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One send may take only part of the bytes, so the loop goes on from where it stopped. The
    // close at the end is what tells the server that an upload is complete.
    long n = test_socket::send(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  test_socket::close(fd);
}

RawClient::~RawClient() {
  test_socket::close(fd_);
}

void RawClient::send_raw(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    long n = test_socket::send(fd_, bytes.data() + done, bytes.size() - done);
    // A failure is not reported here; a caller learns of a lost connection from the next reply.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

long RawClient::send_some(const std::string& bytes) {
  long n = test_socket::send(fd_, bytes.data(), bytes.size(), /*no_wait=*/true);
  // A full socket and an error both give 0.
  return n < 0 ? 0 : n;
}

std::string RawClient::read_line() {
  for (;;) {
    // Bytes after the line end stay in buffer_ for the next call, so two replies that arrive
    // together come out one by one. A line keeps its LF and so is not empty, which leaves "" free
    // to mean that nothing more comes.
    auto lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      std::string line = buffer_.substr(0, lf + 1);
      buffer_.erase(0, lf + 1);
      return line;
    }
    if (eof_) return {};
    char buf[4096];
    long n = test_socket::receive(fd_, buf, sizeof buf);
    if (n <= 0) {
      // Final even after a timeout: from here on the socket is not read again. Only an orderly end
      // or a reset counts as closed by the server.
      eof_ = true;
      closed_ = n == 0 || test_socket::last_error() == "reset";
      return {};
    }
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

std::string RawClient::reply() {
  std::string first = read_line();
  // A '-' after the code opens a reply of several lines, which runs to the line that starts with
  // the same code and a space: "250- Listing" ends at "250 End". If the connection ends before
  // that, the lines so far are returned.
  if (first.size() < 4 || first[3] != '-') return first;
  std::string all = first;
  std::string end = first.substr(0, 3) + " ";
  for (;;) {
    std::string line = read_line();
    if (line.empty()) return all;
    all += line;
    if (line.compare(0, 4, end) == 0) return all;
  }
}

bool RawClient::closed_by_server() {
  while (!eof_) {
    // Replies not yet read are dropped. The loop ends because read_line() sets eof_ at a close, an
    // error or a timeout.
    buffer_.clear();
    read_line();
  }
  return closed_;
}

void RawClient::login(const std::string& user, const std::string& pass) {
  // Without this read the greeting would be taken for the answer to USER, and each later reply
  // would be one behind.
  reply();  // greeting
  if (cmd("USER " + user) != "331 Password Required\r\n") throw std::runtime_error("USER refused");
  std::string r = cmd("PASS " + pass);
  if (r != "230 User logged in, proceed\r\n") throw std::runtime_error("PASS refused: " + r);
}

std::unique_ptr<RawClient> logged_in(const TestServer& server, std::uint32_t from) {
  auto c = std::make_unique<RawClient>(server.port(), from);
  c->login();
  return c;
}

std::string download(RawClient& c, std::uint16_t port, std::uint32_t from) {
  int fd = RawClient::connect_from(from, port);
  if (fd < 0) return "no connection";
  std::string reply = c.cmd("RETR a.txt");
  // The data is read before the final reply, as the server cannot finish a large file while nobody
  // takes its bytes.
  std::string got = RawClient::read_all(fd);
  reply += c.reply();
  return reply + got;
}

}  // namespace tovask::ftp::engine::testing
