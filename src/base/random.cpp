#include "base/random.h"

#include <fmt/format.h>

#include "base/random_source.h"

namespace vn {

std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  fillRandom(out.data(), n);
  return out;
}

uint64_t randomUint64() {
  uint64_t v;
  fillRandom(&v, sizeof v);
  return v;
}

std::string newUUIDv4() {
  unsigned char b[16];
  fillRandom(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                     b[14], b[15]);
}

}  // namespace vn
