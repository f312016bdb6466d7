#include "test_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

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

}  // namespace tovask::ftp::test_file
