#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace tovask::platform {

#ifdef _WIN32
using NativeFile = void*;  // HANDLE
#else
using NativeFile = int;
#endif

// An open file, owned. I/O results are byte counts, or -1 with the OS error
// code in `error()`.
class File {
 public:
  File() = default;
  // `appends`: opened so that every write goes to the end of the file.
  explicit File(NativeFile handle, bool appends = false) : handle_(handle), appends_(appends) {}
  File(File&& o) noexcept : appends_(o.appends_) { handle_ = o.release(); }
  File& operator=(File&& o) noexcept;
  ~File() { close(); }

  bool is_open() const;
  // Writes go to the end of the file, whatever its position: seek and
  // set_length mean nothing for it.
  bool appends() const { return appends_; }
  NativeFile native() const { return handle_; }
  NativeFile release();
  void close();

  std::int64_t read(std::span<std::byte> buf);
  std::int64_t read_at(std::span<std::byte> buf, std::uint64_t offset);
  std::int64_t write(std::span<const std::byte> buf);  // writes all or fails
  bool seek(std::uint64_t offset);
  bool set_length(std::uint64_t length);
  std::int64_t size();  // -1 on failure
  bool sync();          // flushes to stable storage
  int error() const { return error_; }

 private:
#ifdef _WIN32
  NativeFile handle_ = reinterpret_cast<void*>(-1);
#else
  NativeFile handle_ = -1;
#endif
  bool appends_ = false;
  int error_ = 0;
};

}  // namespace tovask::platform
