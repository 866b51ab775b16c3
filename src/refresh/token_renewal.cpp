/*
 * Compares parsed creation times to decide whether a page's token supersedes the stored one.
 */
#include "refresh/token_renewal.h"

#include "account/token.h"

namespace vn::refresh {

std::optional<TokenRenewal> tokenRenewalPatch(std::string_view stored, std::string_view page) {
  if (page.empty() || page == stored) return std::nullopt;
  auto fresh = account::ParseToken(page);
  if (!fresh || fresh->CreateAt <= 0) return std::nullopt;
  int64_t oldCreatedAt = 0;
  if (auto old = account::ParseToken(stored)) {
    // Equal times also end here, so a differently written token of the same age replaces nothing.
    if (old->CreateAt >= fresh->CreateAt) return std::nullopt;
    oldCreatedAt = old->CreateAt;
  }
  return TokenRenewal{std::string(page), account::credentialExpiryOf(*fresh), oldCreatedAt, fresh->CreateAt};
}

}  // namespace vn::refresh
