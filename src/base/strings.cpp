#include "base/strings.h"

#include <fmt/format.h>

namespace vn {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the bytes are invalid.
size_t decodeRune(std::string_view s, size_t i, char32_t& out) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  // The lead byte's high bits give the length: 0xE4 shifted right by 4 is 0xE, so three bytes. A
  // stray continuation byte matches no case and gives 0.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  if (len == 1) { out = c; return 1; }
  // The shift strips the length bits from the lead byte. E4 BD A0 starts as 0x4, grows to 0x13D
  // and ends as 0x4F60.
  char32_t r = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    r = (r << 6) | (b(k) & 0x3F);
  }
  // Smallest code point for each length, indexed by len. It rejects overlong forms: C0 80 decodes
  // to 0, below the 0x80 that two bytes require. Surrogates are refused as well.
  static const char32_t minFor[] = {0, 0, 0x80, 0x800, 0x10000};
  if (r < minFor[len] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  out = r;
  return len;
}

bool printableRune(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r <= 0x9F) return false;  // C1 controls
  if (r == 0xAD || r == 0x2028 || r == 0x2029 || r == 0xFEFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  return true;
}

bool unicodeSpace(char32_t r) {
  switch (r) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Characters that end or rewrite a line where text is shown: C0 and C1 controls, DEL, and the
// Unicode line and paragraph separators.
bool lineControl(char32_t r) { return r < 0x20 || r == 0x7F || (r >= 0x80 && r <= 0x9F) || r == 0x2028 || r == 0x2029; }

// Go's escape of a character that is not shown as it is.
void appendEscape(std::string& out, char32_t r) {
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default:
      if (r < 0x80) out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
      else if (r < 0x10000) out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
      else out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
  }
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    char32_t r = 0;
    size_t n = decodeRune(s, i, r);
    if (n == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (printableRune(r)) out.append(s.substr(i, n));
        else appendEscape(out, r);
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

std::string escapeLineControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t r = 0;
    size_t n = decodeRune(s, i, r);
    if (n == 0) n = 1;  // an invalid byte is no control character; kept as it is
    else if (lineControl(r)) {
      appendEscape(out, r);
      i += n;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trimUnicodeSpace(std::string_view s) {
  char32_t r = 0;
  while (!s.empty()) {
    size_t n = decodeRune(s, 0, r);
    if (n == 0 || !unicodeSpace(r)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // The last sequence starts at most three continuation bytes before the end.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && continuationByte(s[start])) --start;
    size_t n = decodeRune(s, start, r);
    // The sequence must reach exactly to the end. In a space followed by a stray 0x80, start lands
    // on the space but only one of the two bytes decodes, so trimming stops and both stay.
    if (n != s.size() - start || !unicodeSpace(r)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// substr() clamps the length, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    // Empty fields are kept: "a,,b" gives "a", "", "b", and an empty text gives one empty field.
    out.emplace_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) return out;
    start = p + 1;
  }
}

std::string cutBytes(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  return std::string(s.substr(0, n)) + "...";
}

}  // namespace vn
