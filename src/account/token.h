#pragma once
// The game's server-info token: Base64 of "serverId,platform,_,wsURL,createAtMs,_,_,_,_,uid,uid"
// followed by ";" and data we do not read. Only the head before the first ";" matters.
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

Result<TokenInfo> ParseToken(std::string_view token);

}  // namespace vn::account
