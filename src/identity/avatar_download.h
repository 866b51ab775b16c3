#pragma once
// Fetching an account's avatar picture. The address comes from outside (cloud rows, the game
// page), so only http and https are followed, redirects included: no file://, no other scheme
// libcurl would happily speak.
#include <string>

#include "base/error.h"

namespace vn::identity {

inline constexpr size_t kMaxAvatarBytes = 8 * 1024 * 1024;

// Refuses an address whose scheme is not http or https.
Result<void> checkAvatarUrl(const std::string& url);
// A GET within 15 seconds; a status other than 200 fails; a body longer than kMaxAvatarBytes
// is cut there.
Result<std::string> downloadAvatar(const std::string& url);

}  // namespace vn::identity
