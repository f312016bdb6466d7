// tovask-ftpd: the server without a window, for machines without a display,
// scripts and tests. It drives the same state and controller as the window.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "activity/log_echo.hpp"
#include "app/app_state.hpp"
#include "app/lifecycle.hpp"
#include "app/live_text.hpp"
#include "base/constants.hpp"
#include "net/listen_addresses.hpp"
#include "platform/console.hpp"
#include "program/users_file.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: tovask-ftpd [--bind ADDR] [--port N] [--root DIR] [--users FILE]\n"
    "\n"
    "Runs the Tovask FTP server without a window and prints its activity log.\n"
    "Options not given keep the window program's defaults (the default user included).\n"
    "\n"
    "  --bind ADDR    listen address (default 0.0.0.0)\n"
    "  --port N       listen port (default 21)\n"
    "  --root DIR     root folder\n"
    "  --users FILE   users, one per line: name<TAB>password<TAB>folder[<TAB>aktif|pasif]\n"
    "  --help         show this text\n"
    "  --version      show the program's name and version\n"
    "\n"
    "The users file holds passwords: it must belong to you or root, be writable by\n"
    "its owner only and lie in a folder that only you or root may change; keep it\n"
    "unreadable by others (chmod 600 FILE), or root's and readable by your group only.\n";

// The returned 2 becomes the exit code in main, apart from the 1 of a server that fails.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "tovask-ftpd: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// A users file that is wrong is not a usage mistake: no usage text after it.
int users_file_error(const std::string& message) {
  std::fprintf(stderr, "tovask-ftpd: %s\n", message.c_str());
  return 2;
}

// A warning is printed but the users are still accepted; only an error goes back to the caller.
tovask::Result<std::vector<tovask::UserRow>> load_users(const std::string& path) {
  auto file = tovask::load_users_file(path);
  if (!file) return file.error();
  if (!file->warning.empty()) {
    std::fprintf(stderr, "tovask-ftpd: warning: %s\n", file->warning.c_str());
  }
  return std::move(file->users);
}

// The connected sessions, as the window's card shows them, at once.
void print_sessions(const tovask::AppState& app) {
  for (const std::string& line :
       tovask::sessions_table(app.live->snapshot(), std::chrono::steady_clock::now())) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
  }
  // Output to a pipe or file is buffered in blocks, so without the flush the table could appear
  // much later.
  std::fflush(stdout);
}

}  // namespace

// Lays the options over the defaults, starts the server and polls until a stop request or an
// error. It exits with 0 after --help, --version or a requested stop, with 1 when the server
// cannot start or falls into Error, and with 2 for bad options or a bad users file.
int main(int argc, char** argv) {
  using namespace tovask;
  platform::use_utf8_console();
  AppState app;
  // Must precede the option loop, which overwrites single fields of the configuration set up here.
  init_app_state(app, std::nullopt, discover_listen_addresses());

  const std::vector<std::string> args = platform::program_arguments(argc, argv);
  // Options take effect from left to right, so an error before --help wins over it.
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("tovask-ftpd (%s)\n", APP_TITLE);
      return 0;
    }
    if (arg != "--bind" && arg != "--port" && arg != "--root" && arg != "--users") {
      return usage_error("unknown option: " + std::string(arg));
    }
    if (i + 1 >= args.size()) return usage_error("missing value for " + std::string(arg));
    // The next argument is taken as the value whatever it looks like: "--root --port" sets the
    // root folder to "--port". arg stays valid, as it points into args, which does not change.
    std::string value = args[++i];
    if (arg == "--bind") app.config.bind_ip = value;
    if (arg == "--port") app.config.port = value;
    if (arg == "--root") app.config.root_dir = value;
    if (arg == "--users") {
      auto users = load_users(value);
      if (!users) return users_file_error(users.error().text());
      // Replaces the whole list, so the default user goes, and a second --users replaces the
      // first.
      app.config.users = std::move(*users);
    }
  }

  // Only now, so that --help, --version and option errors print nothing else.
  echo_log_to_stdout(app.log);
  // Watching begins before the server starts, so that a request made during the start can still
  // reach the loop below.
  platform::watch_stop_requests();
  platform::watch_status_requests();
  if (auto st = start_server(app, true); !st) {
    std::fprintf(stderr, "Error: %s\n", st.error().text().c_str());
    return 1;
  }
  while (!platform::stop_requested()) {
    drain_activity(app);
    if (platform::take_status_request()) print_sessions(app);
    if (app.status == ServerStatus::Error) {
      stop_server(app);
      // Drained once more after the stop, for activity that arrived since the last pass.
      drain_activity(app);
      return 1;
    }
    // Sets the pace of the loop: a stop or status request may wait about this long before it is
    // noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop_server(app);
  drain_activity(app);
  return 0;
}
