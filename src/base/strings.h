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

// The text with every character that could end or rewrite a line where it is shown (C0 and C1
// controls, DEL, U+2028, U+2029) written as its escape (\n, \x1b, \u2028); everything else,
// backslashes and invalid bytes included, stays as it is. For outside text in one-line records.
std::string escapeLineControls(std::string_view s);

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
