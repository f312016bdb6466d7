// The card of connected sessions, drawn from a fixed view, and its button
// against a real server.
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <filesystem>
#include <thread>

#include "app/lifecycle.hpp"
#include "ui_support.hpp"

namespace tovask::ui::testing {
namespace {

using namespace std::chrono_literals;
using ftp::engine::SessionActivity;
using ftp::engine::SessionView;
using ftp::engine::TransferKind;
using ftp::engine::TransferView;

// Builds session views by hand, so the card can be drawn without a server. The last test uses the
// same window but starts a real server and lets refresh_sessions supply the list.
class Sessions : public Window {
 protected:
  Sessions() {
    resize(1800, 1000);
    // Both helpers below count back from this one instant, so the durations and rates come out the
    // same however long the test takes.
    app.sessions_taken = std::chrono::steady_clock::now();
  }
  SessionView session(std::uint64_t id, std::optional<std::string> user,
                      std::chrono::seconds connected_for) const {
    return SessionView{id,
                       "127.0.0.1:" + std::to_string(5000 + id),
                       std::move(user),
                       app.sessions_taken - connected_for,
                       SessionActivity::Idle,
                       "",
                       {}};
  }
  // An empty total means the size is unknown, so the row shows neither a total nor a percentage.
  TransferView transfer(std::uint64_t id, TransferKind kind, std::string name, std::uint64_t bytes,
                        std::optional<std::uint64_t> total) const {
    // Begun two seconds ago: the rate is its average until samples exist.
    return TransferView{id, kind, "/d/" + name, name, bytes, total, app.sessions_taken - 2s};
  }
  // Filled part of a progress bar, from 0 to 1. Bar and fill are both recorded under the title of
  // the transfer, such as "İndiriliyor: rapor.pdf".
  float fill_share(const std::string& name) const {
    const Item& bar = get("progress", name);
    const Item& fill = get("progress_fill", name);
    return (fill.max.x - fill.min.x) / (bar.max.x - bar.min.x);
  }
  // Returns copies, so the rectangles survive later frames and can be compared with new ones.
  std::vector<Item> cards_above() const {
    return {get("card", "settings_panel"), get("card", "users_panel"),
            get("card", "activity_panel")};
  }
};

TEST_F(Sessions, WithoutSessionsTheCardSaysSo) {
  frame();
  const Item& card = get("card", "sessions_panel");
  EXPECT_EQ(labels_in(card), (std::vector<std::string>{
                                 "Bağlı Oturumlar", "Şu anda bağlı istemciler ve süren aktarımlar.",
                                 "Bağlı oturum yok."}));
  // Below the section cards, as wide as the page's content.
  const Item& header = get("card", "header");
  for (const Item& above : cards_above()) EXPECT_GT(card.min.y, above.max.y);
  EXPECT_NEAR(card.min.x, header.min.x, 0.5f);
  EXPECT_NEAR(card.max.x, header.max.x, 0.5f);
}

TEST_F(Sessions, RowsShowTheFiguresOfAFixedView) {
  SessionView waiting = session(1, std::nullopt, 65s);
  SessionView busy = session(2, "ali", 3725s);
  busy.activity = SessionActivity::Command;
  busy.verb = "MKD";
  // One transfer with a known total, one without, and one whose sizes do not fit into 32 bits,
  // hence the shifts on std::uint64_t.
  busy.transfers = {
      transfer(7, TransferKind::Download, "rapor.pdf", 1 << 20, 4 << 20),
      transfer(8, TransferKind::Upload, "yeni.bin", 300 * 1024, std::nullopt),
      transfer(9, TransferKind::Download, "büyük.iso", std::uint64_t{9} << 30,
               std::uint64_t{20} << 30),
  };
  busy.transfers[0].bytes = 25 << 20;  // 12,5 MB/s over its two seconds
  busy.transfers[0].total = 100 << 20;
  app.sessions = {waiting, busy};
  frame();
  frame();
  const std::vector<std::string> labels = labels_in(get("card", "sessions_panel"));
  // Drawing order: for each session the user, address, duration and activity, then for each
  // transfer its title, amount and rate. 3725 s is 1:02:05; 9 of 20 GB is 45 percent, and over two
  // seconds 4,5 GB/s; 300 KB without a total gives only the rate of 150,0 KB/s.
  const std::vector<std::string> want = {"Bağlı Oturumlar",
                                         "Şu anda bağlı istemciler ve süren aktarımlar.",
                                         "Giriş bekleniyor",
                                         "127.0.0.1:5001",
                                         "01:05",
                                         "Boşta",
                                         "ali",
                                         "127.0.0.1:5002",
                                         "1:02:05",
                                         "Komut: MKD",
                                         "İndiriliyor: rapor.pdf",
                                         "25,0 MB / 100,0 MB %25",
                                         "12,5 MB/s",
                                         "Yükleniyor: yeni.bin",
                                         "300,0 KB",
                                         "150,0 KB/s",
                                         "İndiriliyor: büyük.iso",
                                         "9,0 GB / 20,0 GB %45",
                                         "4,5 GB/s"};
  EXPECT_EQ(labels, want);
  // Indexes count from 0, so finding number 1 but not number 2 means exactly two buttons, one for
  // each session.
  EXPECT_TRUE(find("button", "Bağlantıyı Kes", 1));
  EXPECT_FALSE(find("button", "Bağlantıyı Kes", 2));
  EXPECT_NEAR(fill_share("İndiriliyor: rapor.pdf"), 0.25f, 0.01f);
  EXPECT_NEAR(fill_share("İndiriliyor: büyük.iso"), 0.45f, 0.01f);
  // Without a total the bar only moves: never more than a quarter filled.
  EXPECT_LE(fill_share("Yükleniyor: yeni.bin"), 0.26f);
}

TEST_F(Sessions, TheCardNeverMovesNorWidensTheCardsAbove) {
  frames(3);  // scroll areas take their size from the frame before
  const std::vector<Item> before = cards_above();
  const float width = get("card", "sessions_panel").max.x;
  SessionView s = session(1, "ayşe", 10s);
  std::string long_name = "çok uzun bir Türkçe dosya adı ";
  // Each round adds 11 bytes, five letters of two bytes and a plain i, so 60 rounds add 660 bytes:
  // far more than a row can show.
  for (int i = 0; i < 60; ++i) long_name += "ğüşiöç";
  long_name += ".zip";
  s.transfers = {transfer(3, TransferKind::Upload, long_name, 1, std::nullopt)};
  app.sessions = {s};
  frames(3);
  const std::vector<Item> after = cards_above();
  // Compared exactly, without a tolerance: not even a fraction of a point may shift.
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].min.x, before[i].min.x);
    EXPECT_EQ(after[i].min.y, before[i].min.y);
    EXPECT_EQ(after[i].max.x, before[i].max.x);
    EXPECT_EQ(after[i].max.y, before[i].max.y);
  }
  EXPECT_EQ(get("card", "sessions_panel").max.x, width);
  // The name is cut at a character with an ellipsis.
  const auto labels = labels_in(get("card", "sessions_panel"));
  // Only the beginning of the title is known in advance, since the card's width decides where the
  // name is cut.
  auto title = std::find_if(labels.begin(), labels.end(),
                            [](const std::string& l) { return l.rfind("Yükleniyor: ", 0) == 0; });
  ASSERT_NE(title, labels.end());
  EXPECT_LT(title->size(), ("Yükleniyor: " + long_name).size());
  // The ellipsis takes three bytes in UTF-8.
  EXPECT_EQ(title->substr(title->size() - 3), "…");
  // Takes off the prefix and the ellipsis. What is left must be the beginning of the long name,
  // unchanged.
  const std::string kept = title->substr(std::string("Yükleniyor: ").size(),
                                         title->size() - std::string("Yükleniyor: …").size());
  EXPECT_EQ(long_name.rfind(kept, 0), 0u);
}

// The window's own server (port 24061, in a folder of its own) and a client
// that only connects: its row's button ends it.
TEST_F(Sessions, TheRowsButtonCutsTheSessionOff) {
  namespace fs = std::filesystem;
  // The process id keeps the folders of test programs running at the same time apart.
  const fs::path root =
      fs::temp_directory_path() / ("tovask-ui-sessions-" + std::to_string(::getpid()));
  app.config.bind_ip = "127.0.0.1";
  app.config.port = "24061";
  app.config.root_dir = root.string();
  resize(1800, 2000);  // the card in view, where a click reaches it
  ASSERT_TRUE(start_server(app, false));
  // Does the work of a main loop until the condition holds or ten seconds have passed. The frame
  // is drawn after the refresh, so a condition may ask for drawn items as well as for state. It is
  // tested before the first round, so nothing is drawn if it already holds, and once more at the
  // end for the result.
  auto settle = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      drain_activity(app);
      refresh_sessions(app);
      frame();
      std::this_thread::sleep_for(5ms);
    }
    return done();
  };
  ASSERT_TRUE(settle([&] { return app.status == ServerStatus::Running; }));
  // Declared before the socket that refers to it, so it is destroyed after it. All calls on the
  // client block, so the context is never run.
  asio::io_context io;
  asio::ip::tcp::socket client(io);
  asio::error_code ec;
  // Tries for about five seconds, 100 times with 50 ms between. The socket is closed after a
  // failure so that the next connect opens a new one.
  for (int i = 0; i < 100; ++i) {
    client.connect({asio::ip::make_address("127.0.0.1"), 24061}, ec);
    if (!ec) break;
    client.close();
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(ec) << ec.message();
  asio::streambuf in;
  // Reads one reply line. read_until may take in more than a line; the rest stays in the buffer
  // for the next call. getline drops the line feed but keeps the carriage return, so adding "\n"
  // restores the full ending. The read has no time limit, so call this only when a line is due.
  auto next_line = [&] {
    asio::read_until(client, in, "\r\n", ec);
    std::string line;
    std::istream stream(&in);
    std::getline(stream, line);
    return line + "\n";
  };
  EXPECT_EQ(next_line().substr(0, 4), "220 ");
  ASSERT_TRUE(settle([&] { return app.sessions.size() == 1 && find("button", "Bağlantıyı Kes"); }));
  // Copied now, because the entry is gone from app.sessions by the time the log lines are
  // compared.
  const std::string address = app.sessions[0].address;
  frames(3);  // the log above grew with the connection's line: let the page settle

  click(get("button", "Bağlantıyı Kes"));
  EXPECT_EQ(next_line(), "421 Closed by the administrator\r\n");
  // Nothing may follow the message: eof means that the server closed the connection in an orderly
  // way.
  char byte;
  asio::read(client, asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  // Index of the first log line containing the text, or the number of lines when there is none.
  auto has = [&](const std::string& text) {
    const auto& lines = app.log.lines();
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
           lines.begin();
  };
  // The client never logged in, so the log calls it unknown.
  const std::string cut = "BAĞLANTI KESİLDİ: unknown (" + address + ")";
  const std::string out = "ÇIKIŞ: unknown (" + address + ")";
  ASSERT_TRUE(settle([&] {
    return app.sessions.empty() && has(out) < static_cast<long>(app.log.lines().size());
  }));
  // A missing cut-off line would give the line count, which is not below the other index, so its
  // absence fails here too.
  EXPECT_LT(has(cut), has(out));  // the cut-off line comes first
  EXPECT_TRUE(find("label", "Bağlı oturum yok."));
  // The server is stopped before its folder is deleted; the error code keeps a failed deletion
  // from throwing.
  stop_server(app);
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace tovask::ui::testing
