/*
 * Takes a game token apart and derives from it an expiry time and a label for its platform.
 * ParseToken checks the length, decodes the Base64 and picks fields by position from the head; the
 * expiry functions add the fixed lifetime to the creation time found there. Nothing is kept
 * between calls.
 */
#include "account/token.h"

#include <array>
#include <utility>

#include <limits>

#include "base/base64.h"
#include "base/strings.h"

namespace vn::account {

const Error ErrTokenTooLong = Error::sentinel("凭证过长（超过 16 KB），请确认复制的只是游戏的服务器凭证");

namespace {

constexpr size_t kMinTokenBytes = 16;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One integer as a scanner reads it: blanks skipped, an optional sign, decimal digits up to
// the first other character. Nothing readable, or a number out of range, gives 0.
int64_t leadingInteger(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint64_t magnitude = 0;
  // The negative range reaches one further than the positive, so 9223372036854775808 is allowed
  // only after a minus sign.
  const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : std::numeric_limits<int64_t>::max();
  bool any = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    any = true;
    uint64_t digit = static_cast<uint64_t>(s[i] - '0');
    // Tests magnitude * 10 + digit > limit in a form that cannot overflow: after
    // 922337203685477580, a positive number may still take the digit 7 but not 8.
    if (magnitude > (limit - digit) / 10) return 0;
    magnitude = magnitude * 10 + digit;
  }
  if (!any) return 0;
  if (negative) return magnitude == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                                     : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

}  // namespace

Result<TokenInfo> ParseToken(std::string_view token) {
  if (token.empty()) return fail("token 为空");
  // Both bounds apply to the encoded text and are inclusive: 16 and 16384 bytes pass.
  if (token.size() < kMinTokenBytes) return fail("token 长度不足");
  if (token.size() > kMaxTokenBytes) return fail(ErrTokenTooLong);

  std::string decoded;
  if (!base64::decodeInto(token, decoded)) {
    // Second try with the URL alphabet without padding; if both fail, the error reported is this
    // one's.
    if (auto r = base64::decodeRawURLInto(token, decoded); !r) return failWrap("token base64 解码失败", r.error());
  }
  std::string_view head = decoded;
  head = head.substr(0, head.find(';'));
  std::vector<std::string> fields = split(head, ',');
  // The fourth field, the WebSocket URL, is the last one required; later fields may be absent and
  // leave their defaults.
  if (fields.size() < 4) return failf("token 字段不足（{}）", fields.size());

  TokenInfo info;
  info.ServerID = fields[0];
  info.Platform = fields[1];
  info.WSURL = fields[3];
  // The eleventh field wins when filled; otherwise the tenth is used, and with neither UID stays
  // empty without an error.
  if (fields.size() > 10 && !fields[10].empty()) info.UID = fields[10];
  else if (fields.size() > 9) info.UID = fields[9];
  if (fields.size() > 4) info.CreateAt = leadingInteger(fields[4]);
  return info;
}

int64_t credentialExpiryOf(const TokenInfo& info) {
  // A creation time of 1700000000000 gives 1702592000000. The 0 for an unknown time matches
  // Account, where it means no known expiry.
  return info.CreateAt > 0 ? info.CreateAt + kCredentialLifetimeMs : 0;
}

int64_t credentialExpiryOf(std::string_view token) {
  auto info = ParseToken(token);
  return info ? credentialExpiryOf(*info) : 0;
}

std::string loginMethodLabel(std::string_view platform) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kLabels{{
      {"wx", "微信"},
      {"appwx", "微信"},
      {"webgame", "微信"},
      {"appqq", "QQ"},
      {"qqgame", "QQ"},
      {"qqmini", "QQ"},
      {"qqwanba", "QQ"},
      {"webgameqq", "QQ"},
      {"appdouyin", "抖音"},
      {"appmobile", "手机"},
  }};
  for (const auto& [code, label] : kLabels) {
    // Codes must match whole and in the same case, so webgameqq does not fall under webgame.
    if (code == platform) return std::string(label);
  }
  return std::string(platform);
}

}  // namespace vn::account
