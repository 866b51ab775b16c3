// SHA-1 and SHA-256 through the system's BCrypt.
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/hash.h"
#include "base/windows/bcrypt.h"

namespace vn {

namespace {

// A hash that cannot be computed leaves no sensible way on, as with a failing allocation.
[[noreturn]] void hashFailed() {
  std::fputs("fatal: the system's hash provider failed\n", stderr);
  std::abort();
}

void* provider(const wchar_t* algorithm) {
  void* handle = nullptr;
  if (BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0) != 0) hashFailed();
  return handle;
}

void* sha1Provider() {
  static void* const handle = provider(L"SHA1");
  return handle;
}

void* sha256Provider() {
  static void* const handle = provider(L"SHA256");
  return handle;
}

void* newHash(void* algorithm) {
  void* hash = nullptr;
  if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0) hashFailed();
  return hash;
}

void feed(void* hash, std::string_view bytes) {
  while (!bytes.empty()) {
    auto chunk = static_cast<unsigned long>(std::min<size_t>(bytes.size(), std::numeric_limits<unsigned long>::max()));
    if (BCryptHashData(hash, reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), chunk, 0) != 0)
      hashFailed();
    bytes.remove_prefix(chunk);
  }
}

template <size_t N>
std::array<uint8_t, N> finishAndDestroy(void* hash) {
  std::array<uint8_t, N> out{};
  long status = BCryptFinishHash(hash, out.data(), static_cast<unsigned long>(N), 0);
  BCryptDestroyHash(hash);
  if (status != 0) hashFailed();
  return out;
}

template <size_t N>
std::array<uint8_t, N> digestOf(void* algorithm, std::string_view bytes) {
  void* hash = newHash(algorithm);
  feed(hash, bytes);
  return finishAndDestroy<N>(hash);
}

}  // namespace

Sha1Digest sha1(std::string_view bytes) { return digestOf<20>(sha1Provider(), bytes); }
Sha256Digest sha256(std::string_view bytes) { return digestOf<32>(sha256Provider(), bytes); }

struct Sha256Hasher::Impl {
  void* hash = newHash(sha256Provider());
};

Sha256Hasher::Sha256Hasher() : impl_(new Impl) {}

Sha256Hasher::~Sha256Hasher() {
  BCryptDestroyHash(impl_->hash);
  delete impl_;
}

void Sha256Hasher::update(std::string_view bytes) { feed(impl_->hash, bytes); }

Sha256Digest Sha256Hasher::finish() {
  Sha256Digest out = finishAndDestroy<32>(impl_->hash);
  impl_->hash = newHash(sha256Provider());
  return out;
}

}  // namespace vn
