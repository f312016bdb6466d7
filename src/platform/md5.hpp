#pragma once
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace tovask::platform {

// Streaming MD5, so that large files are digested in bounded memory.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void update(std::span<const std::byte> data);
  std::array<unsigned char, 16> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string to_hex(std::span<const unsigned char> bytes);

}  // namespace tovask::platform
