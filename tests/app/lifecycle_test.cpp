// Whole runs of the server through the controller, with real clients on loopback.
#include "app/lifecycle.hpp"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.hpp"
#include "server/ftp_server.hpp"

using namespace tovask;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct TempRoot {
  fs::path path;
  explicit TempRoot(const std::string& name)
      : path(fs::temp_directory_path() / ("tovask-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempRoot() { fs::remove_all(path); }
};

// A state like the window's, serving on 127.0.0.1:port with one user "ali".
void configure(AppState& app, const fs::path& root, int port) {
  init_app_state(app, std::nullopt, {{"0.0.0.0"}, {"127.0.0.1"}});
  app.config.bind_ip = "127.0.0.1";
  app.config.port = std::to_string(port);
  app.config.root_dir = root.string();
  app.config.users = {{"ali", "Sifre1", "ali", true}};
}

std::vector<std::string> texts(const AppState& app, std::size_t from = 0) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < app.log.size(); ++i) out.push_back(app.log.lines()[i].substr(11));
  return out;
}

// Drains until `pred` holds or 10 s pass.
template <class Pred>
bool drain_until(AppState& app, Pred pred) {
  for (int i = 0; i < 200; ++i) {
    drain_activity(app);
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::size_t count_lines(const AppState& app, std::string_view prefix) {
  std::size_t n = 0;
  for (const auto& l : app.log.lines())
    if (std::string_view(l).substr(11).starts_with(prefix)) ++n;
  return n;
}

bool has_line(const AppState& app, std::string_view prefix) {
  return count_lines(app, prefix) > 0;
}

// The whole runs are driven by the curl program. Windows 10 and later have
// curl.exe; Wine has none, and there these runs are skipped (the runner's
// end-to-end tests drive the same lifecycle from Linux clients).
bool have_curl() {
  auto r = platform::run_program("curl", {"--version"});
  return r && r->exit_code == 0;
}
#define SKIP_WITHOUT_CURL() \
  if (!have_curl()) GTEST_SKIP() << "no curl program on this system (Wine has none)"

int curl(std::vector<std::string> args) {
  args.insert(args.begin(), {"-s", "-S", "--max-time", "20"});
  auto r = platform::run_program("curl", args);
  if (r && r->exit_code != 0) ADD_FAILURE() << "curl: " << r->err;
  return r ? r->exit_code : -1;
}

}  // namespace

TEST(RunningMessage, NamesListenAddressAndExampleHost) {
  ValidatedConfig c;
  c.bind_ip = "127.0.0.1";
  c.port = 2121;
  EXPECT_EQ(running_message(c),
            "Sunucu aktif. 127.0.0.1:2121 dinleniyor. Erişim örneği: ftp://127.0.0.1:2121");
  c.bind_ip = "0.0.0.0";
  c.port = 21;
  EXPECT_EQ(running_message(c), "Sunucu aktif. 0.0.0.0:21 dinleniyor. Erişim örneği: ftp://" +
                                    primary_local_ip() + ":21");
}

TEST(Lifecycle, WholeRunReportsEveryActionWithTheClientAddress) {
  SKIP_WITHOUT_CURL();
  TempRoot root("whole-run");
  AppState app;
  configure(app, root.path, 13001);
  ASSERT_TRUE(start_server(app, true));
  EXPECT_EQ(app.status, ServerStatus::Starting);
  EXPECT_EQ(app.status_text, "Başlatılıyor: 127.0.0.1:13001");
  ASSERT_TRUE(drain_until(app, [&] { return app.status != ServerStatus::Starting; }));
  ASSERT_EQ(app.status, ServerStatus::Running) << app.status_text;

  std::ofstream(root.path / "ali" / "indir.txt") << "merhaba";
  fs::path upload = root.path / "yukle.txt";
  std::ofstream(upload) << "12345";
  const std::string url = "ftp://ali:Sifre1@127.0.0.1:13001/";
  ASSERT_EQ(curl({url + "indir.txt", "-o", (root.path / "got.txt").string()}), 0);
  ASSERT_EQ(curl({"-T", upload.string(), url}), 0);
  ASSERT_EQ(curl({url, "-Q", "RNFR yukle.txt", "-Q", "RNTO yeni.txt", "-Q", "DELE indir.txt", "-o",
                  "/dev/null"}),
            0);
  // The last client's logout may still be on its way when its DELE line is in.
  ASSERT_TRUE(drain_until(app, [&] { return count_lines(app, "ÇIKIŞ: ") == 3; }));
  stop_server(app);
  drain_activity(app);

  auto lines = texts(app, 3);
  std::vector<std::string> want_prefixes = {
      "Varsayılan sunucu açılıyor: 127.0.0.1:13001",
      "Örnek bağlantı: ftp://127.0.0.1:13001",
      "Ana klasör hazır: " + root.path.string(),
      "Kullanıcı tanımlı: ali | klasör: ali | durum: aktif",
      "Sunucu aktif. 127.0.0.1:13001 dinleniyor.",
      "GELEN BAĞLANTI: 127.0.0.1:",
      "BAĞLANDI: ali (127.0.0.1:",
      "İNDİRİLDİ: indir.txt | 127.0.0.1:",
      "ÇIKIŞ: ali (127.0.0.1:",
      "GELEN BAĞLANTI: 127.0.0.1:",
      "BAĞLANDI: ali (127.0.0.1:",
      "YÜKLENDİ: yukle.txt | 127.0.0.1:",
      "ÇIKIŞ: ali (127.0.0.1:",
      "GELEN BAĞLANTI: 127.0.0.1:",
      "BAĞLANDI: ali (127.0.0.1:",
      "YENİ AD: yukle.txt -> yeni.txt | 127.0.0.1:",
      "SİLİNDİ: indir.txt | 127.0.0.1:",
      "ÇIKIŞ: ali (127.0.0.1:",
      "Sunucu durduruldu.",
      "Sunucu kapandı.",
  };
  ASSERT_EQ(lines.size(), want_prefixes.size()) << ::testing::PrintToString(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with(want_prefixes[i])) << lines[i] << " / " << want_prefixes[i];
  }
  EXPECT_EQ(app.status, ServerStatus::Stopped);
  EXPECT_EQ(app.status_text, "Sunucu durdu");
  EXPECT_TRUE(fs::exists(root.path / "ali" / "yeni.txt"));
  EXPECT_FALSE(fs::exists(root.path / "ali" / "indir.txt"));
}

TEST(Lifecycle, RunWithDroppedReceiverCompletes) {
  SKIP_WITHOUT_CURL();
  TempRoot root("dropped");
  fs::create_directories(root.path / "ali");
  auto [tx, rx] = make_activity_channel();
  { ActivityReceiver gone = std::move(rx); }
  auto [stop_tx, stop_rx] = make_shutdown_signal();
  ValidatedConfig config{"127.0.0.1",
                         13003,
                         root.path.string(),
                         {{"ali", "Sifre1", (root.path / "ali").string(), "ali", true}}};
  asio::io_context io;
  std::optional<Status> result;
  asio::co_spawn(io, run_ftp_server(tx, config, std::move(stop_rx)),
                 [&](std::exception_ptr, Status st) { result = std::move(st); });
  std::thread runner([&] { io.run(); });
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(curl({"ftp://ali:Sifre1@127.0.0.1:13003/", "-Q", "MKD yeni", "-o", "/dev/null"}), 0);
  stop_tx.send();
  runner.join();
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result) << result->error().text();
  EXPECT_TRUE(fs::is_directory(root.path / "ali" / "yeni"));
}

TEST(Lifecycle, PortInUseGivesRunningThenFailed) {
  TempRoot root("in-use");
  asio::io_context io;
  asio::ip::tcp::acceptor holder(io, {asio::ip::make_address("127.0.0.1"), 13004});
  AppState app;
  configure(app, root.path, 13004);
  ASSERT_TRUE(start_server(app, false));
  ASSERT_TRUE(drain_until(app, [&] { return app.status == ServerStatus::Error; }));
  auto lines = texts(app, 3);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Sunucu yeniden başlatılıyor: 127.0.0.1:13004");
  EXPECT_TRUE(lines[4].starts_with("Sunucu aktif. 127.0.0.1:13004 dinleniyor."));
  EXPECT_TRUE(lines[5].starts_with("HATA: FTP sunucusu dinlemeye başlayamadı: ")) << lines[5];
  EXPECT_TRUE(app.status_text.starts_with("FTP sunucusu dinlemeye başlayamadı: "));
  EXPECT_TRUE(app.server);  // the thread is joined only by the next stop
  stop_server(app);
  EXPECT_EQ(texts(app).back(), "Sunucu durduruldu.");
  EXPECT_EQ(app.status, ServerStatus::Stopped);
}

TEST(Lifecycle, RestartLogsInOrderAndRejectedApplyKeepsServing) {
  SKIP_WITHOUT_CURL();
  TempRoot root("restart");
  AppState app;
  configure(app, root.path, 13005);
  ASSERT_TRUE(start_server(app, true));
  ASSERT_TRUE(drain_until(app, [&] { return app.status == ServerStatus::Running; }));

  std::size_t mark = app.log.size();
  apply_and_restart(app);
  ASSERT_TRUE(drain_until(app, [&] { return app.status == ServerStatus::Running; }));
  auto lines = texts(app, mark);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Sunucu durduruldu.");
  EXPECT_EQ(lines[1], "Sunucu yeniden başlatılıyor: 127.0.0.1:13005");
  EXPECT_EQ(lines[2], "Örnek bağlantı: ftp://127.0.0.1:13005");
  EXPECT_EQ(lines[3], "Sunucu kapandı.");
  EXPECT_EQ(lines[4], "Ana klasör hazır: " + root.path.string());

  app.config.port = "abc";
  apply_and_restart(app);
  EXPECT_EQ(app.status, ServerStatus::Error);
  EXPECT_EQ(app.status_text, "Geçersiz port: abc: invalid digit found in string");
  EXPECT_EQ(texts(app).back(), "HATA: Geçersiz port: abc: invalid digit found in string");
  EXPECT_TRUE(app.server);
  EXPECT_EQ(curl({"ftp://ali:Sifre1@127.0.0.1:13005/", "-Q", "NOOP", "-o", "/dev/null"}), 0);
  stop_server(app);
}

TEST(Lifecycle, RootThatCannotBeCreatedFailsBeforeListening) {
  TempRoot root("bad-root");
  std::ofstream(root.path / "file") << "x";
  AppState app;
  configure(app, root.path / "file" / "sub", 13006);
  ASSERT_TRUE(start_server(app, false));
  ASSERT_TRUE(drain_until(app, [&] { return app.status == ServerStatus::Error; }));
  EXPECT_TRUE(app.status_text.starts_with((root.path / "file" / "sub").string() +
                                          " klasörü oluşturulamadı: "));
  EXPECT_NE(app.status_text.find("(os error "), std::string::npos);
  EXPECT_FALSE(has_line(app, "Sunucu aktif."));
  stop_server(app);
}
