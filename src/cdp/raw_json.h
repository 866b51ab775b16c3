#pragma once
// A validating, allocation-free reader of JSON text that hands out members and values as raw
// slices of the input. Every DevTools message of every account passes through here, and most
// of a message (an event's params, a reply's result) is only handed on, not inspected, so it
// is checked once and kept as text instead of being built into a document.
//
// Valid means RFC 8259 grammar, well-formed UTF-8 and \u escapes that pair their surrogates.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vn::cdp::rawjson {

inline constexpr size_t npos = std::string_view::npos;

// Position of the first non-whitespace byte at or after pos (text.size() when none).
size_t skipWhitespace(std::string_view text, size_t pos);
// End (one past) of the string literal that starts at pos, or npos when there is none.
size_t skipString(std::string_view text, size_t pos);
// End of the value that starts at pos (no leading whitespace), or npos when it is invalid.
size_t skipValue(std::string_view text, size_t pos);

// One value, optionally surrounded by whitespace.
bool isValid(std::string_view text);

// Whether the raw key literal (quotes included, as forEachMember hands it out) names `name`.
bool keyIs(std::string_view rawKey, std::string_view name);

// Typed readings of one raw value (no surrounding whitespace); nullopt when it is another type.
// Integers must be written as integers ("1.0" and "1e2" are not) and fit 64 bits.
std::optional<std::string> asString(std::string_view raw);
std::optional<int64_t> asInt64(std::string_view raw);
std::optional<bool> asBool(std::string_view raw);
inline bool isNull(std::string_view raw) { return raw == "null"; }

// Calls onMember(rawKey, rawValue) for each member of the object that makes up `text` (with
// optional surrounding whitespace), in order. False when the text is not exactly one valid
// object or when onMember returns false; members after that are not visited.
template <class OnMember>
bool forEachMember(std::string_view text, OnMember&& onMember) {
  size_t p = skipWhitespace(text, 0);
  if (p >= text.size() || text[p] != '{') return false;
  p = skipWhitespace(text, p + 1);
  if (p < text.size() && text[p] == '}') return skipWhitespace(text, p + 1) == text.size();
  for (;;) {
    size_t keyEnd = skipString(text, p);
    if (keyEnd == npos) return false;
    std::string_view key = text.substr(p, keyEnd - p);
    p = skipWhitespace(text, keyEnd);
    if (p >= text.size() || text[p] != ':') return false;
    size_t valueStart = skipWhitespace(text, p + 1);
    size_t valueEnd = skipValue(text, valueStart);
    if (valueEnd == npos) return false;
    if (!onMember(key, text.substr(valueStart, valueEnd - valueStart))) return false;
    p = skipWhitespace(text, valueEnd);
    if (p < text.size() && text[p] == ',') {
      p = skipWhitespace(text, p + 1);
      continue;
    }
    return p < text.size() && text[p] == '}' && skipWhitespace(text, p + 1) == text.size();
  }
}

}  // namespace vn::cdp::rawjson
