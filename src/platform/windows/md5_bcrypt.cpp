// windows.h must come before bcrypt.h.
#include <windows.h>

#include <bcrypt.h>

#include "platform/md5.hpp"

namespace tovask::platform {

struct Md5::Impl {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~Impl() {
    // The hash goes before the provider it was created from.
    if (hash) BCryptDestroyHash(hash);
    if (alg) BCryptCloseAlgorithmProvider(alg, 0);
  }
};

// If either call fails, hash stays null, which update() and finish() check before using it.
Md5::Md5() : impl_(std::make_unique<Impl>()) {
  if (BCryptOpenAlgorithmProvider(&impl_->alg, BCRYPT_MD5_ALGORITHM, nullptr, 0) >= 0) {
    BCryptCreateHash(impl_->alg, &impl_->hash, nullptr, 0, nullptr, 0, 0);
  }
}
Md5::~Md5() = default;

void Md5::update(std::span<const std::byte> data) {
  if (impl_->hash) {
    // The API takes a non-const pointer but only reads the input, hence the const_cast.
    BCryptHashData(impl_->hash, reinterpret_cast<PUCHAR>(const_cast<std::byte*>(data.data())),
                   static_cast<ULONG>(data.size()), 0);
  }
}

std::array<unsigned char, 16> Md5::finish() {
  std::array<unsigned char, 16> out{};
  // The hash was created without the reusable flag, so it takes no more data after this.
  if (impl_->hash) BCryptFinishHash(impl_->hash, out.data(), static_cast<ULONG>(out.size()), 0);
  return out;
}

}  // namespace tovask::platform
