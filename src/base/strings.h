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

// Without the ASCII white space on both ends (space, \t, \n, \r, \v, \f).
std::string_view trimSpace(std::string_view s);
// Without Unicode white space on both ends of UTF-8 text: the ASCII white space, U+0085,
// U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, and the byte-order
// mark U+FEFF that pasted text often carries. Invalid bytes are kept and end the trimming.
std::string_view trimUnicodeSpace(std::string_view s);
std::string toLowerAscii(std::string_view s);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::vector<std::string> split(std::string_view s, char sep);
// First n bytes of s, then "..." when s was longer.
std::string cutBytes(std::string_view s, size_t n);

}  // namespace vn
