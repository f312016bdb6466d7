#include "test_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tovask::ftp::test_file {

std::filesystem::path make_temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tovask-data-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

platform::File open_for_reading(const std::filesystem::path& p) {
  return platform::File(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
}

platform::File open_for_writing(const std::filesystem::path& p) {
  return platform::File(::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
}

platform::File open_for_appending(const std::filesystem::path& p) {
  return platform::File(::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644), true);
}

void make_sparse(const std::filesystem::path& p, std::uint64_t size) {
  platform::File f(::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!f.is_open() || !f.set_length(size)) throw std::runtime_error("no sparse file " + p.string());
}

// The limit is the process's: every file is limited while this lives.
WriteLimit::WriteLimit(const std::filesystem::path&, std::uint64_t limit) {
  ::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a signal that ends the process
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  saved_ = old.rlim_cur;
  rlimit small = old;
  small.rlim_cur = limit;
  ::setrlimit(RLIMIT_FSIZE, &small);
}

WriteLimit::~WriteLimit() {
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  old.rlim_cur = saved_;
  ::setrlimit(RLIMIT_FSIZE, &old);
}

namespace {

// Runs a shell command of fixed text; its output goes nowhere.
bool shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

}  // namespace

FailingDisk::FailingDisk() : base_(make_temp_dir()) {
  if (::geteuid() != 0) {
    why_not_ = "mounting a loop device needs root";
    return;
  }
  const std::filesystem::path backing = base_ / "backing";
  const std::filesystem::path image = backing / "disk.img";
  std::filesystem::create_directories(backing);
  std::filesystem::create_directories(path());
  if (!shell("mount -t tmpfs -o size=2m tmpfs " + quoted(backing))) {
    why_not_ = "cannot mount a tmpfs here";
    return;
  }
  ++mounted_;
  // No journal: its zeroed blocks would fill the backing store up front.
  if (!shell("truncate -s 64m " + quoted(image)) ||
      !shell("mkfs.ext4 -q -F -O ^has_journal -m 0 " + quoted(image))) {
    why_not_ = "cannot make an ext4 image (mkfs.ext4)";
    return;
  }
  if (!shell("mount -o loop " + quoted(image) + " " + quoted(path()))) {
    why_not_ = "loop devices are not allowed here";
    return;
  }
  ++mounted_;
}

FailingDisk::~FailingDisk() {
  // Lazily: a file the failed test left open must not keep the mounts.
  if (mounted_ > 1) shell("umount -l " + quoted(path()));
  if (mounted_ > 0) shell("umount -l " + quoted(base_ / "backing"));
  std::error_code ignored;
  std::filesystem::remove_all(base_, ignored);
}

}  // namespace tovask::ftp::test_file
