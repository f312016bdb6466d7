/*
 * Turns the settings as typed into a ValidatedConfig and creates the folders it names.
 * validate_config trims and checks the fields in order and returns at the first problem, touching
 * no folder; its relative_folder helper keeps each user's folder below the root. prepare_folders
 * is the later step that writes to the disk, and expects the absolute paths the validation built.
 * Error texts are Turkish and carry the underlying cause as a second Error.
 */
#include "app/validation.hpp"

#include <fmt/format.h>
#include <filesystem>
#include <set>

#include "base/name_key.hpp"
#include "net/ip_literal.hpp"
#include "platform/os_error.hpp"
#include "platform/unicode.hpp"

namespace tovask {

using platform::ComponentKind;
using platform::PathStyle;

Result<std::uint16_t> parse_port(std::string_view s) {
  if (s.empty()) return Error("cannot parse integer from empty string");
  // A lone sign has no digits. A minus before digits is not handled here; the loop rejects it as a
  // bad character.
  if ((s[0] == '+' || s[0] == '-') && s.size() == 1) return Error("invalid digit found in string");
  if (s[0] == '+') s.remove_prefix(1);
  std::uint32_t value = 0;
  // Digit by digit, so that an overflow is reported as soon as it happens, even
  // when a bad character follows ("70000x" is too large, not a bad digit). The
  // messages are the ones the settings' error texts expect.
  for (char c : s) {
    if (c < '0' || c > '9') return Error("invalid digit found in string");
    // value is at most 65535 before this step, so the product fits easily in 32 bits. "65536"
    // reaches 6553, then 65536, and is refused. Leading zeros and port 0 are accepted.
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return Error("number too large to fit in target type");
  }
  return static_cast<std::uint16_t>(value);
}

Result<std::string> current_working_dir() {
  std::error_code ec;
  // The error_code overload reports a failure, such as a deleted directory, without throwing.
  std::filesystem::path p = std::filesystem::current_path(ec);
  if (ec) return Error(platform::os_error_text(ec));
  return platform::from_fs_path(p);
}

namespace {

// The user folder reduced to plain names joined by the platform separator.
Result<std::string> relative_folder(std::string_view folder, PathStyle style) {
  std::string out;
  // Example: "docs/./in" becomes "docs", separator, "in". A ".." is refused wherever it stands,
  // even in "a/../b", and not resolved. An empty folder, or just ".", gives an empty result, which
  // means the root itself.
  for (const auto& c : platform::path_components(style, folder)) {
    switch (c.kind) {
      case ComponentKind::CurDir:
        break;
      case ComponentKind::ParentDir:
        return Error("Kullanıcı klasöründe '..' kullanılamaz.");
      case ComponentKind::Prefix:
      case ComponentKind::Root:
        return Error("Kullanıcı klasörü göreli yol olmalı.");
      case ComponentKind::Normal:
        if (!out.empty()) out.push_back(platform::preferred_separator(style));
        out.append(c.text);
        break;
    }
  }
  return out;
}

}  // namespace

Result<ValidatedConfig> validate_config(const ServerConfig& config, PathStyle style,
                                        const WorkingDirFn& working_dir) {
  using platform::trim_white_space;
  ValidatedConfig out;

  std::string_view bind = trim_white_space(config.bind_ip);
  if (bind.empty()) return Error("Dinleme adresi boş olamaz.");
  if (!net::is_ip_literal(bind)) {
    return Error(fmt::format("Geçersiz dinleme adresi: {}", bind),
                 Error("invalid IP address syntax"));
  }
  out.bind_ip = std::string(bind);

  std::string_view port = trim_white_space(config.port);
  auto parsed = parse_port(port);
  if (!parsed) return Error(fmt::format("Geçersiz port: {}", port), parsed.error());
  out.port = *parsed;

  std::string_view root = trim_white_space(config.root_dir);
  if (root.empty()) return Error("Ana klasör boş olamaz.");
  // The working directory is asked for only when the root is relative, so a failure to read it
  // can't reject an absolute root.
  if (platform::is_absolute(style, root)) {
    out.root_dir = std::string(root);
  } else {
    auto cwd = working_dir();
    if (!cwd) return Error("çalışma klasörü alınamadı", cwd.error());
    out.root_dir = platform::join_path(style, *cwd, root);
  }

  // The root is settled by now, as each home_dir below is built on it.
  if (config.users.empty()) return Error("En az bir kullanıcı olmalı.");
  std::set<std::string> seen;
  for (const UserRow& row : config.users) {
    std::string_view name = trim_white_space(row.username);
    if (name.empty()) return Error("Kullanıcı adı boş olamaz.");
    // Duplicates are judged by name_key, not by the typed spelling; the message shows the trimmed
    // name. Disabled users take part too, so a disabled row can still clash with an enabled one.
    if (!seen.insert(name_key(name)).second) {
      return Error(fmt::format("Aynı kullanıcı adı birden fazla kez kullanılamaz: {}", name));
    }
    // White space around a password is dropped, so one made of blanks counts as empty.
    std::string_view password = trim_white_space(row.password);
    if (password.empty()) return Error(fmt::format("Şifre boş olamaz: {}", name));
    auto folder = relative_folder(trim_white_space(row.folder), style);
    if (!folder) return folder.error();

    ValidatedUser user;
    user.username = std::string(name);
    user.password = std::string(password);
    // The root is used directly for an empty folder, so nothing is joined to it.
    user.home_dir =
        folder->empty() ? out.root_dir : platform::join_path(style, out.root_dir, *folder);
    user.folder = *folder;
    user.enabled = row.enabled;
    out.users.push_back(std::move(user));
  }
  return out;
}

namespace {

Status create_folder(const std::string& path) {
  std::error_code ec;
  // Creates missing parents too, and an existing folder is no error, so every start can repeat
  // this.
  std::filesystem::create_directories(platform::to_fs_path(path), ec);
  if (ec) return Error(platform::os_error_text(ec));
  return Ok{};
}

}  // namespace

Status prepare_folders(const ValidatedConfig& config, const ActivitySender& tx) {
  // All folders are made before the first line is sent, so a failure leaves no "ready" message in
  // the log. Folders already made stay. Disabled users get theirs as well.
  if (auto st = create_folder(config.root_dir); !st) {
    return Error(fmt::format("{} klasörü oluşturulamadı", config.root_dir), st.error());
  }
  for (const ValidatedUser& user : config.users) {
    if (auto st = create_folder(user.home_dir); !st) {
      return Error(fmt::format("{} kullanıcı klasörü oluşturulamadı", user.home_dir), st.error());
    }
  }
  tx.send(ActivityEvent::log(fmt::format("Ana klasör hazır: {}", config.root_dir)));
  for (const ValidatedUser& user : config.users) {
    // An empty folder is shown as "." because it stands for the root.
    tx.send(ActivityEvent::log(fmt::format("Kullanıcı tanımlı: {} | klasör: {} | durum: {}",
                                           user.username, user.folder.empty() ? "." : user.folder,
                                           user.enabled ? "aktif" : "pasif")));
  }
  return Ok{};
}

}  // namespace tovask
