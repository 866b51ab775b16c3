#pragma once
// Text helpers for the message formats the program uses: %q-style quoting with Go escapes,
// trimming, case folding of ASCII, and splitting.
#include <string>
#include <string_view>
#include <vector>

namespace vn {

// Double-quoted text with Go's escapes: \" \\ \a \b \f \n \r \t \v, other control
// characters as \x00, invalid UTF-8 bytes as \xff, non-printable code points as \u/\U.
std::string quote(std::string_view s);

std::string_view trimSpace(std::string_view s);
std::string toLowerAscii(std::string_view s);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::vector<std::string> split(std::string_view s, char sep);
// First n bytes of s, then "..." when s was longer.
std::string cutBytes(std::string_view s, size_t n);

}  // namespace vn
