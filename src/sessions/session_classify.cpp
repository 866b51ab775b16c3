/*
 * Turns inbound game frames into a verdict: close the account with a reason, write a log line, or
 * do nothing. classifySessionFrame picks the reader by command. Kick-outs go through
 * kickOutFields, which unwraps nested JSON, while disconnects and login answers are reduced to one
 * status number and looked up in a table. An event keeps Stop and Known apart: with neither set
 * the content could not be read, and that is logged without closing anything. No state is kept
 * between frames.
 */
#include "sessions/session_classify.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "base/time.h"
#include "wsmon/commands.h"

namespace vn::sessions {

namespace {

using json = nlohmann::json;

struct StatusText {
  int64_t status;
  std::string_view text;
};

// Being listed here is what makes a login status close the account; a code left out is only
// logged. The text becomes the first part of the close reason.
constexpr std::array kLoginStatusTexts{
    StatusText{100, "服务器维护中"},
    StatusText{101, "登录信息无效"},
    StatusText{103, "账号被封禁"},
    StatusText{104, "设备被封禁"},
    StatusText{108, "账号未登录"},
    StatusText{109, "登录失败"},
    StatusText{110, "登录被踢下线"},
    StatusText{111, "服务器关闭踢下线（停服）"},
    StatusText{112, "长时间空闲被踢下线"},
    StatusText{113, "被 GM 踢下线"},
    StatusText{114, "被服务器踢下线"},
    StatusText{116, "登录凭证已过期"},
    StatusText{121, "账号重复登录（其他终端）"},
    StatusText{126, "客户端版本错误（需要更新）"},
    StatusText{127, "模拟器登录被拒"},
    StatusText{128, "账号不属于该服务器"},
    StatusText{129, "IDC IP 不允许登录"},
    StatusText{131, "客户端版本过低（需要更新）"},
    StatusText{133, "人脸识别失败"},
    StatusText{139, "需要注册"},
    StatusText{200, "登录 token 超时"},
    StatusText{201, "第三方登录凭证失效"},
    StatusText{202, "游客登录凭证失效"},
};

constexpr std::string_view kRestartReason = "服务器要求重启客户端（更新/停服）";

constexpr std::array kDisconnectTexts{
    StatusText{110, "登录被踢下线"},
    StatusText{111, "服务器关闭踢下线（停服）"},
    StatusText{112, "长时间空闲被踢下线"},
    StatusText{113, "被 GM 踢下线"},
    StatusText{114, "被服务器踢下线"},
    StatusText{132, kRestartReason},
};

template <size_t N>
std::optional<std::string_view> lookup(const std::array<StatusText, N>& table, int64_t status) {
  for (const auto& e : table)
    if (e.status == status) return e.text;
  return std::nullopt;
}

// The outermost value is depth 0, so five levels are read before the recursion gives up with empty
// fields. Text that decodes to more JSON counts as a level too.
constexpr int kMaxKickOutDepth = 4;

std::optional<json> parseJson(std::string_view text) {
  json v = json::parse(text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

int64_t saturatingTrunc(double d) {
  // 2^63 is exact as a double but one more than int64_t can hold, hence >= above and a strict <
  // below, where -2^63 still fits. Casting a value outside the range would be undefined.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (d >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (d < -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);  // truncates toward zero
}

// Reads the number a text starts with and ignores the rest: " 12abc" gives 12 and "5.9" gives 5.
// No digits, or a value outside int64_t, gives nullopt.
std::optional<int64_t> leadingInteger(std::string_view s) {
  size_t i = s.find_first_not_of(" \t");
  if (i == std::string_view::npos) return std::nullopt;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  // from_chars takes the minus sign itself, so the digits are read as an unsigned magnitude.
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), magnitude);
  if (ec != std::errc() || end == s.data() + i) return std::nullopt;
  constexpr uint64_t kMaxPositive = std::numeric_limits<int64_t>::max();
  // The negative side reaches one further, so a magnitude of 2^63 is accepted only with a minus
  // sign. Subtracting from an unsigned zero then yields it without signed overflow.
  if (magnitude > kMaxPositive + (negative ? 1 : 0)) return std::nullopt;
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::string cutKickOutData(const std::string& data) {
  if (data.size() <= kKickOutDataMaxBytes) return data;
  return data.substr(0, kKickOutDataMaxBytes) + "…";
}

std::string banReason(int64_t endSec) {
  if (endSec >= kPermanentBanEndSec) return "账号被封禁（永久）";
  // Zero also stands for an absent endSec, so no lift time is shown.
  if (endSec <= 0) return "账号被封禁";
  return "账号被封禁（解封时间 " + formatLocal(fromUnixMs(endSec * 1000), "%Y-%m-%d %H:%M") + "）";
}

sessionEvent stopEvent(std::string reason, bool ban = false) { return {true, true, ban, std::move(reason)}; }
sessionEvent knownOnly() { return {false, true, false, {}}; }

ByteSpan bytesOf(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// frameStatus with the frame's JSON already parsed.
std::optional<int64_t> frameStatusOf(const wsmon::Frame& frame, const std::optional<json>& body) {
  // A status in the already parsed body wins; otherwise the unmasked bytes are read, where the
  // first byte names the format and the rest is the payload.
  if (body && body->is_object())
    if (auto s = statusFromMap(*body)) return s;
  const std::string unmasked = frame.unmaskedBody();
  if (unmasked.size() <= 1) return std::nullopt;
  const int format = static_cast<std::uint8_t>(unmasked[0]);
  std::string_view payload = std::string_view(unmasked).substr(1);
  if (format != wsmon::kFormatJSON) return parsePBStatus(format, bytesOf(payload));
  auto decoded = parseJson(payload);
  if (decoded && decoded->is_object()) return statusFromMap(*decoded);
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> loginStatusReason(int64_t status) { return lookup(kLoginStatusTexts, status); }

bool banLoginStatus(int64_t status) { return status == 103 || status == 104; }

std::optional<std::string_view> disconnectStatusReason(int64_t status) { return lookup(kDisconnectTexts, status); }

// Numbers too large for int64_t are clamped to its limits, whereas a numeric string out of range
// yields nullopt. Booleans, null, arrays and objects yield nullopt as well.
std::optional<int64_t> toInt64(const json& value) {
  switch (value.type()) {
    case json::value_t::number_unsigned: {
      auto u = value.get<uint64_t>();
      constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
      return static_cast<int64_t>(u > kMax ? kMax : u);
    }
    case json::value_t::number_integer:
      return value.get<int64_t>();
    case json::value_t::number_float:
      return saturatingTrunc(value.get<double>());
    case json::value_t::string:
      return leadingInteger(value.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::optional<int64_t> int64Field(const json& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  return toInt64(*it);
}

std::optional<int64_t> statusFromMap(const json& obj) {
  if (auto s = intField(obj, "s")) return s;
  return intField(obj, "status");
}

// Collects type, text and ban end from a kick-out body whose content may sit under "data" or "d",
// as an object or as JSON packed in a string. "d" is looked at only when "data" is absent.
KickOutFields kickOutFields(const json& value, int depth) {
  if (depth > kMaxKickOutDepth) return {};
  if (value.is_string()) {
    auto decoded = parseJson(value.get_ref<const std::string&>());
    return decoded ? kickOutFields(*decoded, depth + 1) : KickOutFields{};
  }
  if (!value.is_object()) return {};

  KickOutFields own;
  if (auto t = intField(value, "type")) own = {*t, true, {}, 0};
  own.endSec = int64Field(value, "endSec").value_or(0);

  auto inner = value.find("data");
  if (inner == value.end()) inner = value.find("d");
  if (inner == value.end()) return own;

  KickOutFields r;
  if (inner->is_object()) {
    r = kickOutFields(*inner, depth + 1);
  } else if (inner->is_string()) {
    const auto& text = inner->get_ref<const std::string&>();
    auto decoded = parseJson(text);
    if (!decoded) {
      // Plain text such as public903 is not JSON, so it is kept as it stands for classifyKickOut
      // to compare.
      own.data = text;
      return own;
    }
    r = kickOutFields(*decoded, depth + 1);
    // Text can be valid JSON and still carry no fields: "100028" decodes to a bare number, which
    // gives empty fields. Restoring the raw text lets classifyKickOut match it.
    if (r.data.empty()) r.data = text;
  } else {
    return own;
  }

  KickOutFields merged;
  // The inner level wins where it has a value and the outer one fills the gaps: type 1 outside
  // with only an endSec inside gives type 1 with that endSec.
  merged.type = r.hasType ? r.type : own.type;
  merged.hasType = own.hasType || r.hasType;
  merged.data = std::move(r.data);
  merged.endSec = r.endSec > 0 ? r.endSec : own.endSec;
  return merged;
}

sessionEvent classifyKickOut(const json& value) {
  KickOutFields k = kickOutFields(value, 0);
  // Types 7 and 1 are settled before the text is looked at, so a ban stays a ban whatever its data
  // says. For other types a known text gives a more exact reason than the type number.
  if (k.hasType && k.type == 7) return knownOnly();
  if (k.hasType && k.type == 1) return stopEvent(banReason(k.endSec), true);
  // Neither flag is set here, which makes the caller log the push as unreadable.
  if (!k.hasType && k.data.empty()) return {};
  if (k.data == "public903") return stopEvent("其他终端登录（账号重复登录）");
  if (k.data == "100028") return stopEvent("服务器维护/停服");
  if (k.hasType) return stopEvent(fmt::format("被服务器强制下线（type={}）", k.type));
  return stopEvent("被服务器强制下线（" + cutKickOutData(k.data) + "）");
}

// Status 103 gives "账号被封禁（登录应答 s=103）" with the ban flag set; a status outside the table, 0
// included, is known but stops nothing.
sessionEvent classifyLoginStatus(int64_t status) {
  auto text = loginStatusReason(status);
  if (!text) return knownOnly();
  return stopEvent(fmt::format("{}（登录应答 s={}）", *text, status), banLoginStatus(status));
}

sessionEvent classifyDisconnectFrame(const wsmon::Frame& frame) {
  auto status = frameStatusOf(frame, frame.parseJSON());
  if (!status) return {};
  if (auto text = disconnectStatusReason(*status)) return stopEvent(std::string(*text));
  return knownOnly();
}

sessionEvent restartRequestEvent() { return stopEvent(std::string(kRestartReason)); }

std::optional<int64_t> frameStatus(const wsmon::Frame& frame) { return frameStatusOf(frame, frame.parseJSON()); }

// Format kFormatProtobuf holds the status in field 1 of the message nested in field 1. The header
// format puts a four-byte big-endian length before a message with the status in field 1: 00 00 00
// 02 08 67 has length 2, then key 08 (field 1, varint) and value 0x67, so 103.
std::optional<int64_t> parsePBStatus(int format, ByteSpan payload) {
  std::optional<std::uint64_t> status;
  if (format == wsmon::kFormatProtobuf) {
    if (auto inner = pbBytesField(payload, 1)) status = pbIntField(*inner, 1);
  } else if (format == wsmon::kFormatProtobufHeader) {
    if (payload.size() <= 3 || payload[0] >= 0x80) return std::nullopt;
    const uint32_t headerLen = (uint32_t(payload[0]) << 24) | (uint32_t(payload[1]) << 16) |
                               (uint32_t(payload[2]) << 8) | uint32_t(payload[3]);
    // The size check above guarantees four bytes, so the subtraction cannot wrap.
    if (headerLen == 0 || payload.size() - 4 < headerLen) return std::nullopt;
    status = pbIntField(payload.subspan(4, headerLen), 1);
  }
  if (!status) return std::nullopt;
  return static_cast<int64_t>(*status);
}

SessionFrameVerdict classifySessionFrame(const wsmon::Frame& frame) {
  // Frames the client sent itself carry no verdict.
  if (frame.Dir != wsmon::kDirIn) return {};
  SessionFrameVerdict v;
  switch (frame.Cmd) {
    case wsmon::kCmdPushKickOut: {
      // An unparsable body becomes a JSON null, which classifies as neither Stop nor Known and so
      // ends in the log line.
      sessionEvent e = classifyKickOut(frame.parseJSON().value_or(json()));
      if (e.Stop) v.trip = std::move(e);
      else if (!e.Known) v.log = fmt::format("收到踢下线推送但正文无法解析（format={}），未自动关闭", frame.Format);
      break;
    }
    case wsmon::kCmdUserDisconnect: {
      sessionEvent e = classifyDisconnectFrame(frame);
      if (e.Stop) v.trip = std::move(e);
      else if (!e.Known) v.log = fmt::format("收到断连推送但读不到 status（format={}），未自动关闭", frame.Format);
      break;
    }
    case wsmon::kCmdPushRestartGame:
      v.trip = restartRequestEvent();
      break;
    case wsmon::kCmdLogin: {
      auto status = frameStatus(frame);
      if (!status) {
        v.log = fmt::format("登录应答状态解析失败（format={}），未自动处置", frame.Format);
        break;
      }
      sessionEvent e = classifyLoginStatus(*status);
      if (e.Stop) v.trip = std::move(e);
      else if (*status == 0) v.log = "登录应答成功（s=0）";
      else v.log = fmt::format("登录应答 s={}（未知状态，未自动处置）", *status);
      break;
    }
    default:
      break;
  }
  return v;
}

}  // namespace vn::sessions
