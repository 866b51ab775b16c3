/*
 * Derives an account's icon names purely from its fields and avatar URL, so equal input gives
 * equal names on every run.
 */
#include "identity/icon_names.h"

#include "base/hash.h"

namespace vn::identity {

namespace {

bool allowedInKey(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

std::string iconKey(const account::Account& account) {
  const std::string& source = account.UID.empty() ? account.ID : account.UID;
  std::string key;
  for (char c : source) {
    // Other characters are dropped, not replaced: "a/b:1" becomes "ab1". A non-empty UID that
    // loses everything gives "account"; ID is not tried then.
    if (allowedInKey(c)) key.push_back(c);
  }
  return key.empty() ? "account" : key;
}

std::string avatarTag(std::string_view avatarUrl) { return sha1Hex(avatarUrl).substr(0, 8); }

std::string applicationId(std::string_view key, std::string_view tag) {
  std::string id(kApplicationIdPrefix);
  id.append(key).append(".").append(tag);
  return id;
}

std::string iconFileName(std::string_view key, std::string_view tag) {
  std::string name(key);
  name.append("-").append(tag).append(".ico");
  return name;
}

}  // namespace vn::identity
