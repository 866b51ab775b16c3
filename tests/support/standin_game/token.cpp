/*
 * Converts between TokenSpec and the Base64 token text. Minting puts 16 random bytes in hex behind
 * the head, so equal specs give different tokens; reading cuts that tail off before it splits the
 * head.
 */
#include "support/standin_game/token.h"

#include <chrono>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/hash.h"
#include "base/random.h"
#include "base/strings.h"

namespace vn::standin {

int64_t unixMillisNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string mintToken(const TokenSpec& spec) {
  const int64_t createAt = spec.createAtMs != 0 ? spec.createAtMs : unixMillisNow();
  const std::string head = fmt::format("{},{},x,{},{},zh_CN,0,0,0,{},{}", spec.serverId, spec.platform, spec.wsUrl,
                                       createAt, spec.uid, spec.uid);
  return base64::encode(head + ";" + hexEncode(randomBytes(16)));
}

std::optional<TokenSpec> readToken(std::string_view token) {
  auto decoded = base64::decode(token);
  if (!decoded) return std::nullopt;
  std::string_view text = *decoded;
  // Without a ';' find gives npos, and substr then keeps the whole text.
  text = text.substr(0, text.find(';'));
  const auto fields = split(text, ',');
  if (fields.size() < 11) return std::nullopt;
  TokenSpec spec;
  spec.serverId = fields[0];
  spec.platform = fields[1];
  spec.wsUrl = fields[3];
  // The uid is written twice; the last field wins unless empty.
  spec.uid = fields[10].empty() ? fields[9] : fields[10];
  try {
    // stoll throws on text without a leading number or out of range.
    spec.createAtMs = std::stoll(fields[4]);
  } catch (...) {
    return std::nullopt;
  }
  return spec;
}

}  // namespace vn::standin
