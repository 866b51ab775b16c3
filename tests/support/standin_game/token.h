#pragma once
// Server-info tokens as the game operator issues them: Base64 of a comma-separated head
// "serverId,platform,x,wsURL,createAtMs,lang,0,0,0,uid,uid", then ";" and a signature.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vn::standin {

struct TokenSpec {
  std::string uid;
  std::string platform = "webgame";
  std::string serverId = "1";
  std::string wsUrl;
  int64_t createAtMs = 0;  // 0: now
};

std::string mintToken(const TokenSpec& spec);

// The stand-in's own reading of a token it (or anyone using the same layout) minted.
std::optional<TokenSpec> readToken(std::string_view token);

int64_t unixMillisNow();

}  // namespace vn::standin
