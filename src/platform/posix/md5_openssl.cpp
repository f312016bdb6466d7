/*
 * Computes an MD5 digest through OpenSSL's EVP interface, in a context that Impl owns and frees.
 */
#include <openssl/evp.h>

#include "platform/md5.hpp"

namespace tovask::platform {

struct Md5::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Md5::Md5() : impl_(std::make_unique<Impl>()) {
  EVP_DigestInit_ex(impl_->ctx, EVP_md5(), nullptr);
}
Md5::~Md5() = default;

void Md5::update(std::span<const std::byte> data) {
  EVP_DigestUpdate(impl_->ctx, data.data(), data.size());
}

std::array<unsigned char, 16> Md5::finish() {
  std::array<unsigned char, 16> out{};
  unsigned int len = 0;
  // This ends the digest and nothing here starts a new one, so call it once, after the last
  // update.
  EVP_DigestFinal_ex(impl_->ctx, out.data(), &len);
  return out;
}

}  // namespace tovask::platform
