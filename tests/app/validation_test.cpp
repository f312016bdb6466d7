/*
 * Checks that a server configuration is either refused with an exact Turkish message or turned
 * into a trimmed, normalised result, and that the folders it names are then created and reported.
 * Most tests start from one valid Windows configuration, change a field or two and validate it
 * against a fixed working directory, so the outcome does not depend on the machine. The last test
 * works on the real file system: the validated result goes into the folder step, whose messages
 * are read back from an activity channel.
 */
#include "app/validation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/error.hpp"

using namespace tovask;
using platform::PathStyle;

namespace {

// Valid as it stands, so a refusal in a test comes from what that test changed. The edits rely on
// users[0] being there.
ServerConfig base_config() {
  return {"0.0.0.0", "21", "C:\\Tovask", {{"tovask", "pw", "tovask", true}}};
}

// Replaces the process's own working directory, which would differ from run to run.
Result<std::string> srv_dir() {
  return std::string("D:\\srv");
}

Result<ValidatedConfig> validate_win(const ServerConfig& c) {
  return validate_config(c, PathStyle::Windows, srv_dir);
}

}  // namespace

// Each case breaks one part of a valid configuration. The port is read digit by digit: 700000x is
// already past 65535 at 70000, so the overflow is reported before the x is reached. In the same
// way "../C:" reports its first bad part, the "..", and not the drive after it.
TEST(ValidateConfig, ErrorMessagesInCheckOrder) {
  struct Case {
    const char* what;
    std::function<void(ServerConfig&)> edit;
    const char* text;
  } cases[] = {
      {"blank address", [](auto& c) { c.bind_ip = " \t"; }, "Dinleme adresi boş olamaz."},
      {"host name", [](auto& c) { c.bind_ip = "localhost"; },
       "Geçersiz dinleme adresi: localhost: invalid IP address syntax"},
      {"leading zero", [](auto& c) { c.bind_ip = "010.0.0.1"; },
       "Geçersiz dinleme adresi: 010.0.0.1: invalid IP address syntax"},
      {"zone", [](auto& c) { c.bind_ip = "fe80::1%eth0"; },
       "Geçersiz dinleme adresi: fe80::1%eth0: invalid IP address syntax"},
      {"empty port", [](auto& c) { c.port = " "; },
       "Geçersiz port: : cannot parse integer from empty string"},
      {"plus only", [](auto& c) { c.port = "+"; },
       "Geçersiz port: +: invalid digit found in string"},
      {"minus only", [](auto& c) { c.port = "-"; },
       "Geçersiz port: -: invalid digit found in string"},
      {"negative", [](auto& c) { c.port = "-1"; },
       "Geçersiz port: -1: invalid digit found in string"},
      {"letters", [](auto& c) { c.port = "2a"; },
       "Geçersiz port: 2a: invalid digit found in string"},
      {"too large", [](auto& c) { c.port = "65536"; },
       "Geçersiz port: 65536: number too large to fit in target type"},
      {"overflow before bad digit", [](auto& c) { c.port = "700000x"; },
       "Geçersiz port: 700000x: number too large to fit in target type"},
      {"empty root", [](auto& c) { c.root_dir = "  "; }, "Ana klasör boş olamaz."},
      {"no users", [](auto& c) { c.users.clear(); }, "En az bir kullanıcı olmalı."},
      {"blank name", [](auto& c) { c.users[0].username = " "; }, "Kullanıcı adı boş olamaz."},
      {"duplicate name",
       [](auto& c) {
         // Names are compared trimmed and without regard to case: " ali " and "Ali" both come down
         // to "ali".
         c.users = {{"Ali", "x", "", true}, {" ali ", "y", "", true}};
       },
       "Aynı kullanıcı adı birden fazla kez kullanılamaz: ali"},
      {"final sigma duplicate",
       [](auto& c) {
         // Lowercasing has to know that a Σ at the end of a word becomes ς. Mapping each letter
         // alone would give "οδοσ", which differs from "οδος", and the duplicate would slip
         // through.
         c.users = {{"ΟΔΟΣ", "x", "", true}, {"οδος", "y", "", true}};
       },
       "Aynı kullanıcı adı birden fazla kez kullanılamaz: οδος"},
      {"blank password", [](auto& c) { c.users[0].password = "   "; }, "Şifre boş olamaz: tovask"},
      {"blank password of inactive user",
       [](auto& c) {
         // A disabled user still needs a password.
         c.users[0] = {"pasif", "", "p", false};
       },
       "Şifre boş olamaz: pasif"},
      {"parent folder", [](auto& c) { c.users[0].folder = "a/../b"; },
       "Kullanıcı klasöründe '..' kullanılamaz."},
      {"drive folder", [](auto& c) { c.users[0].folder = "C:\\x"; },
       "Kullanıcı klasörü göreli yol olmalı."},
      {"rooted folder", [](auto& c) { c.users[0].folder = "\\x"; },
       "Kullanıcı klasörü göreli yol olmalı."},
      {"first offender decides", [](auto& c) { c.users[0].folder = "../C:"; },
       "Kullanıcı klasöründe '..' kullanılamaz."},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one edit from hiding the error of the next.
    ServerConfig cfg = base_config();
    c.edit(cfg);
    auto r = validate_win(cfg);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
  }
}

TEST(ValidateConfig, AcceptedFormsAreTrimmedAndNormalised) {
  ServerConfig cfg = base_config();
  cfg.bind_ip = " 0.0.0.0 ";
  cfg.port = " +21 ";
  // "." parts and the trailing slash drop out, so "a/./b/" becomes a\b. "./." leaves nothing,
  // which makes the root itself the home.
  cfg.users = {{" Ali ", "  pw  ", "a/./b/", true}, {"root", "x", "./.", false}};
  auto r = validate_win(cfg);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->bind_ip, "0.0.0.0");
  EXPECT_EQ(r->port, 21);
  EXPECT_EQ(r->root_dir, "C:\\Tovask");
  EXPECT_EQ(r->users[0].username, "Ali");
  EXPECT_EQ(r->users[0].password, "pw");
  EXPECT_EQ(r->users[0].folder, "a\\b");
  EXPECT_EQ(r->users[0].home_dir, "C:\\Tovask\\a\\b");
  EXPECT_EQ(r->users[1].folder, "");
  EXPECT_EQ(r->users[1].home_dir, "C:\\Tovask");
  EXPECT_FALSE(r->users[1].enabled);
}

// Leading zeros are fine in a port, unlike in an IPv4 address, and 0 is accepted as well.
TEST(ValidateConfig, PortsAndAddresses) {
  for (const char* port : {"00021", "+21", "0", "65535"}) {
    ServerConfig cfg = base_config();
    cfg.port = port;
    EXPECT_TRUE(validate_win(cfg)) << port;
  }
  for (const char* ip :
       {"::", "::1", "fe80::1:2", "1:2:3:4:5:6:7:8", "::ffff:1.2.3.4", "127.0.0.1"}) {
    ServerConfig cfg = base_config();
    cfg.bind_ip = ip;
    EXPECT_TRUE(validate_win(cfg)) << ip;
  }
  for (const char* ip : {"1.2.3", "1.2.3.4.5", "256.1.1.1", ":::", "1::2::3", "[::1]",
                         "1:2:3:4:5:6:7:8:9", "1.2.3.4:21"}) {
    ServerConfig cfg = base_config();
    cfg.bind_ip = ip;
    EXPECT_FALSE(validate_win(cfg)) << ip;
  }
}

// What the root lacks is taken from D:\srv: "ftp" needs all of it, "\data" only the drive, and
// "C:data" names a drive of its own and stays unchanged.
TEST(ValidateConfig, RelativeRootJoinsWorkingDirectory) {
  ServerConfig cfg = base_config();
  for (auto [root, want] :
       {std::pair{"ftp", "D:\\srv\\ftp"}, {"\\data", "D:\\data"}, {"C:data", "C:data"}}) {
    cfg.root_dir = root;
    auto r = validate_win(cfg);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->root_dir, want);
  }
  cfg.root_dir = "ftp";
  // A failed lookup of the working directory must fail the validation, with the system's text kept
  // behind the prefix.
  auto failing = [] {
    return Result<std::string>(Error("No such file or directory (os error 2)"));
  };
  auto r = validate_config(cfg, PathStyle::Windows, failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "çalışma klasörü alınamadı: No such file or directory (os error 2)");
}

TEST(ValidateConfig, PosixStyle) {
  // User a is fine, so the refusal comes from b's absolute folder; with b removed the same
  // configuration passes.
  ServerConfig cfg{
      "127.0.0.1", "2121", "/srv/ftp", {{"a", "p", "x/y", true}, {"b", "p", "/abs", true}}};
  auto r = validate_config(cfg, PathStyle::Posix);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Kullanıcı klasörü göreli yol olmalı.");
  cfg.users.pop_back();
  r = validate_config(cfg, PathStyle::Posix);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->users[0].home_dir, "/srv/ftp/x/y");
}

TEST(PrepareFolders, CreatesFoldersThenReports) {
  // The process id keeps test runs at the same time apart.
  auto tmp = std::filesystem::temp_directory_path() / ("tovask-prep-" + std::to_string(::getpid()));
  std::filesystem::remove_all(tmp);
  ServerConfig cfg{"127.0.0.1",
                   "21",
                   (tmp / "root").string(),
                   {{"tovask", "p", "tovask", true}, {"HATAci", "p", "", false}}};
  auto v = validate_config(cfg);
  ASSERT_TRUE(v);
  auto [tx, rx] = make_activity_channel();
  ASSERT_TRUE(prepare_folders(*v, tx));
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "root" / "tovask"));
  // Reading does not wait, so this relies on every message being in the channel once
  // prepare_folders returns.
  std::vector<std::string> lines;
  while (auto e = rx.try_receive()) lines.push_back(e->text);
  // The root comes first, then the users in configured order; an empty folder is shown as ".".
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Ana klasör hazır: " + (tmp / "root").string(),
                                      "Kullanıcı tanımlı: tovask | klasör: tovask | durum: aktif",
                                      "Kullanıcı tanımlı: HATAci | klasör: . | durum: pasif"}));

  // A file where the root should be: the error names the root, nothing is reported.
  std::ofstream(tmp / "file").put('x');
  cfg.root_dir = (tmp / "file" / "sub").string();
  v = validate_config(cfg);
  auto st = prepare_folders(*v, tx);
  ASSERT_FALSE(st);
  // message holds only the outer sentence; text() adds the system's cause, whose number differs
  // between platforms and is therefore not compared.
  EXPECT_EQ(st.error().message, cfg.root_dir + " klasörü oluşturulamadı");
  EXPECT_NE(st.error().text().find("(os error "), std::string::npos);
  // The loop above emptied the channel, so anything found here would come from the failed call.
  EXPECT_FALSE(rx.try_receive());
  std::filesystem::remove_all(tmp);
}
