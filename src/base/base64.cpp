#include "base/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vn::base64 {

namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr uint8_t kInvalid = 0xFF;
constexpr uint8_t kSkip = 0xFE;  // \r and \n
constexpr uint8_t kPad = 0xFD;   // '=' (only in the padded alphabet)

using Table = std::array<uint8_t, 256>;

constexpr Table makeTable(const char* alphabet, bool padded) {
  Table t{};
  for (auto& v : t) v = kInvalid;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  t['\r'] = kSkip;
  t['\n'] = kSkip;
  if (padded) t['='] = kPad;
  return t;
}

constexpr Table kStdTable = makeTable(kStd, true);
constexpr Table kURLTable = makeTable(kURL, false);

// The same alphabets with each value already shifted into its place of a 24-bit group, and
// kShiftedInvalid for everything else (including line breaks and padding, which the careful
// path handles), so a group is four lookups ORed together and one test.
constexpr uint32_t kShiftedInvalid = 0x01000000;
using ShiftedTable = std::array<uint32_t, 256>;
struct ShiftedTables {
  ShiftedTable at[4];
};

constexpr ShiftedTables makeShifted(const char* alphabet) {
  ShiftedTables t{};
  for (int k = 0; k < 4; ++k) {
    for (auto& v : t.at[k]) v = kShiftedInvalid;
    for (int i = 0; i < 64; ++i) t.at[k][static_cast<uint8_t>(alphabet[i])] = uint32_t(i) << (18 - 6 * k);
  }
  return t;
}

constexpr ShiftedTables kStdShifted = makeShifted(kStd);
constexpr ShiftedTables kURLShifted = makeShifted(kURL);

// Extra room at the end of the output so the fast path may store 8 bytes for 6.
constexpr size_t kStoreSlack = 2;

std::string encodeWith(std::string_view in, const char* alphabet, bool pad) {
  std::string out;
  out.resize(pad ? (in.size() + 2) / 3 * 4 : (in.size() * 4 + 2) / 3);
  auto* src = reinterpret_cast<const uint8_t*>(in.data());
  char* dst = out.data();
  size_t i = 0, n = in.size();
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(src[i]) << 16) | (uint32_t(src[i + 1]) << 8) | src[i + 2];
    *dst++ = alphabet[v >> 18];
    *dst++ = alphabet[(v >> 12) & 63];
    *dst++ = alphabet[(v >> 6) & 63];
    *dst++ = alphabet[v & 63];
  }
  size_t rest = n - i;
  if (rest > 0) {
    uint32_t v = uint32_t(src[i]) << 16;
    if (rest == 2) v |= uint32_t(src[i + 1]) << 8;
    *dst++ = alphabet[v >> 18];
    *dst++ = alphabet[(v >> 12) & 63];
    if (rest == 2) *dst++ = alphabet[(v >> 6) & 63];
    else if (pad) *dst++ = '=';
    if (pad) *dst++ = '=';
  }
  return out;
}

std::unexpected<Error> corrupt(size_t at) {
  return failf("illegal base64 data at input byte {}", at);
}

// Table-driven decoder. The fast path takes four alphabet characters at a time; anything
// else (line breaks, padding, bad bytes, the tail) goes through the careful path.
Result<void> decodeWith(std::string_view in, std::string& out, const Table& table, const ShiftedTables& shifted,
                        bool padded) {
  out.clear();
  out.resize(decodedSizeBound(in.size()) + kStoreSlack);
  auto* src = reinterpret_cast<const uint8_t*>(in.data());
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  const size_t n = in.size();
  size_t i = 0, w = 0;

  while (true) {
    // Eight characters (two groups, six bytes) per step: this is the hot path of every frame
    // the program watches.
    while (i + 8 <= n) {
      const auto& t = shifted.at;
      uint32_t x = t[0][src[i]] | t[1][src[i + 1]] | t[2][src[i + 2]] | t[3][src[i + 3]];
      uint32_t y = t[0][src[i + 4]] | t[1][src[i + 5]] | t[2][src[i + 6]] | t[3][src[i + 7]];
      if ((x | y) & kShiftedInvalid) break;
      uint64_t v = (uint64_t(x) << 40) | (uint64_t(y) << 16);  // six bytes, most significant first
      if constexpr (std::endian::native == std::endian::little) v = std::byteswap(v);
      std::memcpy(dst + w, &v, 8);
      w += 6;
      i += 8;
    }
    while (i + 4 <= n) {
      uint8_t a = table[src[i]], b = table[src[i + 1]], c = table[src[i + 2]], d = table[src[i + 3]];
      if ((a | b | c | d) & 0xC0) break;
      uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | d;
      dst[w] = uint8_t(v >> 16);
      dst[w + 1] = uint8_t(v >> 8);
      dst[w + 2] = uint8_t(v);
      w += 3;
      i += 4;
    }
    // One quantum the careful way.
    uint8_t q[4];
    size_t got = 0, lastAt = i;
    bool padSeen = false;
    while (got < 4 && i < n) {
      uint8_t v = table[src[i]];
      if (v == kSkip) { ++i; continue; }
      if (v == kInvalid) return corrupt(i);
      if (v == kPad) {
        // Padding may only fill the last one or two places of the final quantum.
        if (got < 2) return corrupt(i);
        ++i;
        if (got == 2) {
          while (i < n && table[src[i]] == kSkip) ++i;
          if (i == n) return corrupt(n);
          if (table[src[i]] != kPad) return corrupt(i);
          ++i;
        }
        while (i < n && table[src[i]] == kSkip) ++i;
        if (i < n) return corrupt(i);
        padSeen = true;
        break;
      }
      lastAt = i;
      q[got++] = v;
      ++i;
    }
    if (got == 4) {
      uint32_t v = (uint32_t(q[0]) << 18) | (uint32_t(q[1]) << 12) | (uint32_t(q[2]) << 6) | q[3];
      dst[w] = uint8_t(v >> 16);
      dst[w + 1] = uint8_t(v >> 8);
      dst[w + 2] = uint8_t(v);
      w += 3;
      continue;
    }
    if (got == 0) break;  // clean end of input
    if (got == 1) return corrupt(lastAt);
    if (padded && !padSeen) return corrupt(n);
    uint32_t v = (uint32_t(q[0]) << 18) | (uint32_t(q[1]) << 12) | (got == 3 ? uint32_t(q[2]) << 6 : 0);
    dst[w++] = uint8_t(v >> 16);
    if (got == 3) dst[w++] = uint8_t(v >> 8);
    break;
  }
  out.resize(w);
  return {};
}

}  // namespace

std::string encode(std::string_view bytes) { return encodeWith(bytes, kStd, true); }
std::string encodeRawURL(std::string_view bytes) { return encodeWith(bytes, kURL, false); }

Result<void> decodeInto(std::string_view text, std::string& out) {
  return decodeWith(text, out, kStdTable, kStdShifted, true);
}
Result<void> decodeRawURLInto(std::string_view text, std::string& out) {
  return decodeWith(text, out, kURLTable, kURLShifted, false);
}

Result<std::string> decode(std::string_view text) {
  std::string out;
  if (auto r = decodeInto(text, out); !r) return fail(r.error());
  return out;
}

Result<std::string> decodeRawURL(std::string_view text) {
  std::string out;
  if (auto r = decodeRawURLInto(text, out); !r) return fail(r.error());
  return out;
}

}  // namespace vn::base64
