#pragma once
// SHA-1 and SHA-256 over bytes (OpenSSL; on Windows the system's BCrypt), as raw digests or
// lower-case hexadecimal text.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vn {

using Sha1Digest = std::array<uint8_t, 20>;
using Sha256Digest = std::array<uint8_t, 32>;

Sha1Digest sha1(std::string_view bytes);
Sha256Digest sha256(std::string_view bytes);
std::string sha1Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

// Lower-case hexadecimal of raw bytes.
std::string hexEncode(std::string_view bytes);
template <size_t N>
std::string hexEncode(const std::array<uint8_t, N>& digest) {
  return hexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), N));
}

// Incremental SHA-256 for data that arrives in pieces (downloads, large files).
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  void update(std::string_view bytes);
  // Ends the computation; the hasher starts over afterwards.
  Sha256Digest finish();
  std::string finishHex() { return hexEncode(finish()); }

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vn
