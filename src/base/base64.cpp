#include "base/base64.h"

#include <array>
#include <cstdint>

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
Result<void> decodeWith(std::string_view in, std::string& out, const Table& table, bool padded) {
  out.clear();
  out.resize(decodedSizeBound(in.size()));
  auto* src = reinterpret_cast<const uint8_t*>(in.data());
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  const size_t n = in.size();
  size_t i = 0, w = 0;

  while (true) {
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
  return decodeWith(text, out, kStdTable, true);
}
Result<void> decodeRawURLInto(std::string_view text, std::string& out) {
  return decodeWith(text, out, kURLTable, false);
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
