// SHA-1 and SHA-256 through OpenSSL.
#include "base/hash.h"

#include <openssl/evp.h>

#include <cassert>
#include <cstdlib>

namespace vn {

namespace {

template <size_t N>
std::array<uint8_t, N> digestOf(const EVP_MD* md, std::string_view bytes) {
  std::array<uint8_t, N> out{};
  unsigned int len = 0;
  // EVP_Digest only fails when OpenSSL cannot allocate; there is nothing sensible to go on with.
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, md, nullptr) != 1 || len != N) std::abort();
  return out;
}

}  // namespace

Sha1Digest sha1(std::string_view bytes) { return digestOf<20>(EVP_sha1(), bytes); }
Sha256Digest sha256(std::string_view bytes) { return digestOf<32>(EVP_sha256(), bytes); }
struct Sha256Hasher::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
};

Sha256Hasher::Sha256Hasher() : impl_(new Impl) {
  if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256Hasher::~Sha256Hasher() {
  EVP_MD_CTX_free(impl_->ctx);
  delete impl_;
}

void Sha256Hasher::update(std::string_view bytes) {
  if (EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()) != 1) std::abort();
}

Sha256Digest Sha256Hasher::finish() {
  Sha256Digest out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, out.data(), &len) != 1 || len != out.size()) std::abort();
  if (EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) std::abort();
  return out;
}

}  // namespace vn
