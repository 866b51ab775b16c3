#include "cdp/raw_json.h"

#include <cstring>
#include <vector>

namespace vn::cdp::rawjson {
namespace {

using Byte = unsigned char;

bool isDigit(Byte c) { return c >= '0' && c <= '9'; }

int hexValue(Byte c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at s[i..i+4) as a code unit, or -1.
long hex4(const Byte* s, size_t n, size_t i) {
  if (i > n || n - i < 4) return -1;
  long v = 0;
  for (size_t k = 0; k < 4; ++k) {
    int h = hexValue(s[i + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Eight bytes at a time: true when none of them ends or escapes a string or needs a closer
// look (control character, quote, backslash, non-ASCII).
bool plainWord(const Byte* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  auto hasZero = [](uint64_t x) { return (x - ones) & ~x & highs; };
  uint64_t special = (v & highs) | ((v - ones * 0x20) & ~v & highs) | hasZero(v ^ (ones * '"')) |
                     hasZero(v ^ (ones * '\\'));
  return special == 0;
}

// One escape sequence at s[i] == '\\'; returns the index after it or npos.
size_t skipEscape(const Byte* s, size_t n, size_t i) {
  if (i + 1 >= n) return npos;
  switch (s[i + 1]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return i + 2;
    case 'u': {
      long unit = hex4(s, n, i + 2);
      if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return npos;
      if (unit < 0xD800 || unit > 0xDBFF) return i + 6;
      if (i + 7 >= n || s[i + 6] != '\\' || s[i + 7] != 'u') return npos;
      long low = hex4(s, n, i + 8);
      if (low < 0xDC00 || low > 0xDFFF) return npos;
      return i + 12;
    }
    default:
      return npos;
  }
}

// One multi-byte UTF-8 sequence at s[i] >= 0x80; returns the index after it or npos.
size_t skipUtf8(const Byte* s, size_t n, size_t i) {
  Byte c = s[i];
  size_t len;
  Byte lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return npos;
  }
  if (n - i < len) return npos;
  if (s[i + 1] < lo || s[i + 1] > hi) return npos;
  for (size_t k = 2; k < len; ++k)
    if (s[i + k] < 0x80 || s[i + k] > 0xBF) return npos;
  return i + len;
}

size_t skipNumber(const Byte* s, size_t n, size_t i) {
  if (s[i] == '-') ++i;
  if (i >= n) return npos;
  if (s[i] == '0') {
    ++i;
  } else if (s[i] >= '1' && s[i] <= '9') {
    while (i < n && isDigit(s[i])) ++i;
  } else {
    return npos;
  }
  if (i < n && s[i] == '.') {
    ++i;
    if (i >= n || !isDigit(s[i])) return npos;
    while (i < n && isDigit(s[i])) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= n || !isDigit(s[i])) return npos;
    while (i < n && isDigit(s[i])) ++i;
  }
  return i;
}

size_t skipLiteral(std::string_view text, size_t i, std::string_view word) {
  return text.substr(i, word.size()) == word ? i + word.size() : npos;
}

// Which container each open level is (object or array), without allocating for the depths
// real messages have.
class NestingStack {
 public:
  void push(bool object) {
    size_t word = depth_ / 64, bit = depth_ % 64;
    if (word >= kInline && word - kInline >= spill_.size()) spill_.push_back(0);
    uint64_t& w = word < kInline ? inline_[word] : spill_[word - kInline];
    w = object ? (w | (1ull << bit)) : (w & ~(1ull << bit));
    ++depth_;
  }
  void pop() { --depth_; }
  bool empty() const { return depth_ == 0; }
  bool topIsObject() const {
    size_t d = depth_ - 1, word = d / 64;
    uint64_t w = word < kInline ? inline_[word] : spill_[word - kInline];
    return (w >> (d % 64)) & 1;
  }

 private:
  static constexpr size_t kInline = 4;
  uint64_t inline_[kInline] = {};
  std::vector<uint64_t> spill_;
  size_t depth_ = 0;
};

// Key, whitespace, colon and whitespace of an object member; returns where its value starts.
size_t skipMemberHead(std::string_view text, size_t i) {
  i = skipString(text, i);
  if (i == npos) return npos;
  i = skipWhitespace(text, i);
  if (i >= text.size() || text[i] != ':') return npos;
  return skipWhitespace(text, i + 1);
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Body of a string literal that skipString accepted, escapes resolved.
std::string unescape(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  const auto* s = reinterpret_cast<const Byte*>(body.data());
  size_t n = body.size();
  for (size_t i = 0; i < n;) {
    if (s[i] != '\\') {
      out += static_cast<char>(s[i++]);
      continue;
    }
    Byte e = s[i + 1];
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        uint32_t cp = static_cast<uint32_t>(hex4(s, n, i + 2));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          uint32_t low = static_cast<uint32_t>(hex4(s, n, i + 8));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        appendUtf8(out, cp);
        i += 6;
        continue;
      }
      default: out += static_cast<char>(e); break;  // " \ /
    }
    i += 2;
  }
  return out;
}

}  // namespace

size_t skipWhitespace(std::string_view text, size_t pos) {
  while (pos < text.size()) {
    char c = text[pos];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
    ++pos;
  }
  return pos;
}

size_t skipString(std::string_view text, size_t pos) {
  const auto* s = reinterpret_cast<const Byte*>(text.data());
  size_t n = text.size();
  if (pos >= n || s[pos] != '"') return npos;
  size_t i = pos + 1;
  for (;;) {
    while (n - i >= 8 && plainWord(s + i)) i += 8;
    while (i < n && s[i] >= 0x20 && s[i] < 0x80 && s[i] != '"' && s[i] != '\\') ++i;
    if (i >= n) return npos;
    Byte c = s[i];
    if (c == '"') return i + 1;
    if (c == '\\') {
      i = skipEscape(s, n, i);
    } else if (c < 0x20) {
      return npos;
    } else if (c >= 0x80) {
      i = skipUtf8(s, n, i);
    } else {
      ++i;
    }
    if (i == npos) return npos;
  }
}

size_t skipValue(std::string_view text, size_t pos) {
  const auto* s = reinterpret_cast<const Byte*>(text.data());
  const size_t n = text.size();
  NestingStack open;
  size_t i = pos;
  for (;;) {
    // A value starts at i.
    if (i >= n) return npos;
    switch (s[i]) {
      case '{':
        i = skipWhitespace(text, i + 1);
        if (i < n && s[i] == '}') {
          ++i;
          break;
        }
        open.push(true);
        i = skipMemberHead(text, i);
        if (i == npos) return npos;
        continue;
      case '[':
        i = skipWhitespace(text, i + 1);
        if (i < n && s[i] == ']') {
          ++i;
          break;
        }
        open.push(false);
        continue;
      case '"': i = skipString(text, i); break;
      case 't': i = skipLiteral(text, i, "true"); break;
      case 'f': i = skipLiteral(text, i, "false"); break;
      case 'n': i = skipLiteral(text, i, "null"); break;
      default:
        if (s[i] != '-' && !isDigit(s[i])) return npos;
        i = skipNumber(s, n, i);
        break;
    }
    if (i == npos) return npos;
    // A value ended at i: close containers until one continues with another element.
    for (;;) {
      if (open.empty()) return i;
      i = skipWhitespace(text, i);
      if (i >= n) return npos;
      bool object = open.topIsObject();
      if (s[i] == ',') {
        i = skipWhitespace(text, i + 1);
        if (object) i = skipMemberHead(text, i);
        if (i == npos) return npos;
        break;
      }
      if (s[i] != (object ? '}' : ']')) return npos;
      open.pop();
      ++i;
    }
  }
}

bool isValid(std::string_view text) {
  size_t end = skipValue(text, skipWhitespace(text, 0));
  return end != npos && skipWhitespace(text, end) == text.size();
}

bool keyIs(std::string_view rawKey, std::string_view name) {
  if (rawKey.size() < 2) return false;
  std::string_view body = rawKey.substr(1, rawKey.size() - 2);
  if (body.find('\\') == std::string_view::npos) return body == name;
  return unescape(body) == name;
}

std::optional<std::string> asString(std::string_view raw) {
  if (raw.empty() || raw.front() != '"' || skipString(raw, 0) != raw.size()) return std::nullopt;
  std::string_view body = raw.substr(1, raw.size() - 2);
  if (body.find('\\') == std::string_view::npos) return std::string(body);
  return unescape(body);
}

std::optional<int64_t> asInt64(std::string_view raw) {
  size_t i = 0;
  bool negative = false;
  if (i < raw.size() && raw[i] == '-') {
    negative = true;
    ++i;
  }
  if (i >= raw.size() || (raw[i] == '0' && raw.size() > i + 1)) return std::nullopt;
  // Accumulate as a negative number so that INT64_MIN fits.
  int64_t value = 0;
  for (; i < raw.size(); ++i) {
    char c = raw[i];
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    if (value < (INT64_MIN + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == INT64_MIN) return std::nullopt;
  return -value;
}

std::optional<bool> asBool(std::string_view raw) {
  if (raw == "true") return true;
  if (raw == "false") return false;
  return std::nullopt;
}

}  // namespace vn::cdp::rawjson
