#include "base/hash.h"

namespace vn {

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

}  // namespace vn
