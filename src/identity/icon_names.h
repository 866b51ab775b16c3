#pragma once
// How an account's icon and window identity are named. The tag follows the avatar URL, so a
// new avatar gives a new file and a new identity (a taskbar keeps its own copy of an icon per
// identity and would otherwise show the old picture).
#include <string>
#include <string_view>

#include "account/account.h"

namespace vn::identity {

// The account's uid, else its id, keeping only ASCII letters, digits, '-', '.' and '_';
// "account" when nothing remains.
std::string iconKey(const account::Account& account);
// The first 8 lower-case hexadecimal digits of the SHA-1 of the avatar URL text.
std::string avatarTag(std::string_view avatarUrl);
// "Brimel.VN.<key>.<tag>".
std::string applicationId(std::string_view key, std::string_view tag);
// "<key>-<tag>.ico".
std::string iconFileName(std::string_view key, std::string_view tag);

// What identities of this program begin with.
inline constexpr std::string_view kApplicationIdPrefix = "Brimel.VN.";

}  // namespace vn::identity
