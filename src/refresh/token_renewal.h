#pragma once
// When a credential read from a running page replaces the stored one: only a strictly newer
// token does, and it brings its own expiry.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vn::refresh {

struct TokenRenewal {
  std::string token;
  int64_t expireAt = 0;     // Unix ms: the new token's creation time plus the credential lifetime
  int64_t oldCreatedAt = 0;  // Unix ms; 0 when the stored token does not parse
  int64_t newCreatedAt = 0;

  bool operator==(const TokenRenewal&) const = default;
};

// The page's token when it parses with a positive creation time and is newer than the stored
// one (any such token replaces a stored token that does not parse); otherwise none.
std::optional<TokenRenewal> tokenRenewalPatch(std::string_view stored, std::string_view page);

}  // namespace vn::refresh
