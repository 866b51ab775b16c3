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

}  // namespace vn::account
