/*
 * Computes SHA digests through OpenSSL's EVP interface, in one call or piece by piece, and turns
 * bytes into hexadecimal text. An OpenSSL failure aborts the process, so callers get a digest and
 * have no error to check.
 */
#include "base/hash.h"

#include <openssl/evp.h>

#include <cassert>
#include <cstdlib>

namespace vn {

namespace {

// N must be the digest length of md: a smaller array would be overrun before the length check.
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
std::string sha1Hex(std::string_view bytes) { return hexEncode(sha1(bytes)); }
std::string sha256Hex(std::string_view bytes) { return hexEncode(sha256(bytes)); }

std::string hexEncode(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast, a byte of 0x80 or more could be a negative char and index outside digits.
    auto b = static_cast<uint8_t>(bytes[i]);
    // High half first: byte 0x3f becomes "3", then "f".
    out[2 * i] = digits[b >> 4];
    out[2 * i + 1] = digits[b & 15];
  }
  return out;
}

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
  // Finalising ends the context's use, so it is initialised again for the next update.
  if (EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) std::abort();
  return out;
}

}  // namespace vn
