#pragma once
// Base64 in the two alphabets the program meets: the standard one with "=" padding (tokens,
// protected credentials, frame bodies) and the URL-safe one without padding (tokens copied
// out of web addresses). Decoding follows the common strict reading: characters outside the
// alphabet and misplaced or missing padding are errors; line breaks (\r, \n) are skipped.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vn::base64 {

std::string encode(std::string_view bytes);
Result<std::string> decode(std::string_view text);
// Decodes into out (cleared first), so a hot loop can reuse one buffer.
Result<void> decodeInto(std::string_view text, std::string& out);

std::string encodeRawURL(std::string_view bytes);
Result<std::string> decodeRawURL(std::string_view text);
Result<void> decodeRawURLInto(std::string_view text, std::string& out);

// Upper bound of the decoded size of a text of n characters.
constexpr size_t decodedSizeBound(size_t n) { return n / 4 * 3 + 3; }

}  // namespace vn::base64
