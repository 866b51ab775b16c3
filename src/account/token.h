#pragma once
// The game's server-info token: Base64 of "serverId,platform,_,wsURL,createAtMs,_,_,_,_,uid,uid"
// followed by ";" and data we do not read. Only the head before the first ";" matters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vn::account {

struct TokenInfo {
  std::string ServerID;
  std::string Platform;  // "webgame", "webgameqq", "appmobile", …
  std::string WSURL;
  std::string UID;
  int64_t CreateAt = 0;  // Unix ms; 0 when absent or not a number

  bool operator==(const TokenInfo&) const = default;
};

// Real tokens are a few hundred bytes; the bound keeps a pasted document or a runaway field
// from being decoded, stored and sealed into accounts.json.
inline constexpr size_t kMaxTokenBytes = 16 * 1024;
// A token longer than kMaxTokenBytes; refused before any decoding.
extern const Error ErrTokenTooLong;

Result<TokenInfo> ParseToken(std::string_view token);

// A credential counts as valid for 30 days from the token's creation.
inline constexpr int64_t kCredentialLifetimeMs = 2'592'000'000;

// The token's creation time plus the credential lifetime, in Unix ms; 0 when it does not
// parse or has no positive creation time.
int64_t credentialExpiryOf(std::string_view token);
int64_t credentialExpiryOf(const TokenInfo& info);

// "微信", "QQ", "抖音", "手机" for the platforms that have a label, otherwise the code itself.
std::string loginMethodLabel(std::string_view platform);

}  // namespace vn::account
