#include "support/standin_game/game_world.h"

#include "base/hash.h"
#include "base/random.h"
#include "support/standin_game/token.h"

namespace vn::standin {
namespace {

using nlohmann::json;

constexpr size_t kMaxFrameRecords = 10000;

// A missing key, a value that is not a string and a j that is not an object all give the fallback,
// so callers need no type checks of their own.
std::string stringOr(const json& j, const char* key, std::string fallback = "") {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

std::string formatName(BodyFormat f) {
  switch (f) {
    case BodyFormat::json: return "json";
    case BodyFormat::protobuf: return "pb1";
    case BodyFormat::protobufHeader: return "pb2";
  }
  return "json";
}

std::optional<BodyFormat> formatFromName(const std::string& s) {
  if (s == "json") return BodyFormat::json;
  if (s == "pb1") return BodyFormat::protobuf;
  if (s == "pb2") return BodyFormat::protobufHeader;
  return std::nullopt;
}

}  // namespace

std::string applyPatch(PlayerSetup& s, const json& patch) {
  if (!patch.is_object()) return "player setup must be an object";
  PlayerSetup next = s;
  for (const auto& [key, v] : patch.items()) {
    const bool isStr = v.is_string(), isBool = v.is_boolean(), isInt = v.is_number_integer();
    if (key == "name" && isStr) next.name = v;
    else if (key == "avatar" && isStr) next.avatar = v;
    else if (key == "nameless" && isBool) next.nameless = v;
    else if (key == "infoDelayMs" && isInt) next.infoDelayMs = v;
    else if (key == "loginStatus" && isInt) next.loginStatus = v;
    else if (key == "loginFormat" && isStr && formatFromName(v)) next.loginFormat = *formatFromName(v);
    else if (key == "renewToken" && isBool) next.renewToken = v;
    else if (key == "frameIntervalMs" && isInt) next.frameIntervalMs = v;
    else if (key == "silent" && isBool) next.silent = v;
    else if (key == "mapBroken" && isBool) next.mapBroken = v;
    else return "bad player setting: " + key;
  }
  s = next;
  return "";
}

json mapWindowAnswer(int64_t k, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= kMapSide || y >= kMapSide) {
    return {{"ok", false}, {"k", k}, {"x", x}, {"y", y}, {"err", "窗口不在地图上"}};
  }
  uint64_t state = static_cast<uint64_t>(k) * 1000003u + static_cast<uint64_t>(x) * 1009u + static_cast<uint64_t>(y);
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  static const char* kinds[] = {"city", "resource", "monster"};
  json points = json::array();
  const int n = static_cast<int>(next() % 4);
  for (int i = 0; i < n; ++i) {
    points.push_back({{"x", x * 10 + next() % 10}, {"y", y * 10 + next() % 10},
                      {"kind", kinds[next() % 3]}, {"level", 1 + next() % 30}});
  }
  return {{"ok", true}, {"k", k}, {"x", x}, {"y", y}, {"points", points}};
}

json toJson(const PlayerSetup& s) {
  return {{"name", s.name},         {"avatar", s.avatar},
          {"nameless", s.nameless}, {"infoDelayMs", s.infoDelayMs},
          {"loginStatus", s.loginStatus}, {"loginFormat", formatName(s.loginFormat)},
          {"renewToken", s.renewToken},   {"frameIntervalMs", s.frameIntervalMs},
          {"silent", s.silent},     {"mapBroken", s.mapBroken}};
}

void to_json(json& j, const LoginRecord& r) {
  j = {{"uid", r.uid},       {"token", r.token},   {"platform", r.platform}, {"serverId", r.serverId},
       {"params", r.params}, {"status", r.status}, {"at", r.at}};
}
// Absent fields fall back to empty or zero, as do strings of the wrong type, but a number field
// holding text makes value() throw.
void from_json(const json& j, LoginRecord& r) {
  r.uid = stringOr(j, "uid");
  r.token = stringOr(j, "token");
  r.platform = stringOr(j, "platform");
  r.serverId = stringOr(j, "serverId");
  r.params = j.value("params", json());
  r.status = j.value("status", int64_t{0});
  r.at = j.value("at", int64_t{0});
}
void to_json(json& j, const ServerListRecord& r) {
  j = {{"params", r.params}, {"ok", r.ok}, {"err", r.err}, {"at", r.at}};
}
void from_json(const json& j, ServerListRecord& r) {
  r.params = j.value("params", json());
  r.ok = j.value("ok", false);
  r.err = stringOr(j, "err");
  r.at = j.value("at", int64_t{0});
}
void to_json(json& j, const FrameRecord& r) {
  j = {{"uid", r.uid}, {"cmd", r.cmd}, {"seq", r.seq}, {"json", r.json}, {"at", r.at}};
}
void from_json(const json& j, FrameRecord& r) {
  r.uid = stringOr(j, "uid");
  r.cmd = j.value("cmd", 0);
  r.seq = j.value("seq", 0);
  r.json = j.value("json", json());
  r.at = j.value("at", int64_t{0});
}

// Looks for the uid's own entry, then the "*" entry, then the built-in defaults. The reference
// points into the map or at the static object; adding entries does not move it, but reset()
// invalidates a reference into the map.
const PlayerSetup& GameWorld::setupOf(const std::string& uid) const {
  if (auto it = setups_.find(uid); it != setups_.end()) return it->second;
  static const PlayerSetup builtIn;
  auto it = setups_.find("*");
  return it != setups_.end() ? it->second : builtIn;
}

PlayerSetup& GameWorld::editSetup(const std::string& uid) {
  auto it = setups_.find(uid);
  // The new entry starts as a copy of what applied to the uid so far, including "*" settings. From
  // then on it stands alone, and later edits of "*" no longer reach this uid.
  if (it == setups_.end()) it = setups_.emplace(uid, setupOf(uid)).first;
  return it->second;
}

std::string GameWorld::displayName(const std::string& uid) const {
  const auto& s = setupOf(uid);
  return s.name.empty() ? "指挥官" + uid : s.name;
}

json GameWorld::operatorLogin(const json& form) {
  const std::string uid = stringOr(form, "uid");
  if (uid.empty() || uid.find_first_not_of("0123456789") != std::string::npos) {
    return {{"ok", false}, {"err", "uid 必须是数字"}};
  }
  TokenSpec spec;
  spec.uid = uid;
  spec.serverId = stringOr(form, "serverId", "1");
  spec.platform = stringOr(form, "platform", "webgame");
  spec.wsUrl = wsUrl(spec.serverId);
  // Twelve random bytes give 24 hex digits. They are stored because serverList refuses a code it
  // cannot find here, unless the platform is webgameqq.
  std::string code = hexEncode(randomBytes(12));
  authCodes_.insert(code);
  return {{"ok", true}, {"token", mintToken(spec)}, {"authCode", code}};
}

json GameWorld::serverList(const json& params) {
  // Starts out as refused; a branch below either sets the reason or turns ok on, and the record is
  // logged in both cases.
  ServerListRecord rec{params, false, "", unixMillisNow()};
  const std::string platform = stringOr(params, "platform");
  // Kept apart from the code's text because an absent code is acceptable for ordinary platforms,
  // while one that is present must be known.
  const bool hasCode = params.is_object() && params.contains("code");
  const std::string code = stringOr(params, "code");
  if (platform.empty()) {
    rec.err = "缺少 platform";
  } else if (platform == "webgameqq") {
    // For this platform the code is itself JSON text. With exceptions off, bad text parses to a
    // discarded value, which fails the is_object() test.
    auto qq = json::parse(code, nullptr, false);
    if (!qq.is_object() || stringOr(qq, "access_token").empty() || stringOr(qq, "openid").empty()) {
      rec.err = "QQ 平台需要授权 code";
    } else {
      rec.ok = true;
    }
  } else if (hasCode && !authCodes_.contains(code)) {
    rec.err = "该平台不接受这个 code";
  } else {
    rec.ok = true;
  }
  serverLists_.push_back(rec);
  if (!rec.ok) return {{"ok", false}, {"err", rec.err}};
  return {{"ok", true}, {"servers", json::array({{{"id", 1}, {"name", "S1 星河"}}, {{"id", 2}, {"name", "S2 远征"}}})}};
}

LoginDecision GameWorld::login(const json& params) {
  LoginRecord rec;
  rec.params = params;
  rec.token = stringOr(params, "token");
  rec.platform = stringOr(params, "platform");
  rec.serverId = stringOr(params, "serverId");
  rec.at = unixMillisNow();
  LoginDecision d;
  auto token = readToken(rec.token);
  if (!token) {
    d.status = 101;  // login data invalid
  } else {
    rec.uid = d.uid = token->uid;
    const auto& setup = setupOf(d.uid);
    d.format = setup.loginFormat;
    if (rec.platform != token->platform) {
      d.status = 101;  // the platform this account logs in with must match its token
    } else {
      const Refusal* refused = refusalOf(d.uid);
      d.status = refused ? refused->status : setup.loginStatus;
      if (d.status == 0 && setup.renewToken) {
        TokenSpec fresh = *token;
        fresh.createAtMs = std::max(unixMillisNow(), token->createAtMs + 1);
        d.renewedToken = mintToken(fresh);
      }
    }
  }
  rec.status = d.status;
  logins_.push_back(std::move(rec));
  return d;
}

void GameWorld::refuseLogins(const std::string& uid, int64_t status, int64_t untilMs) {
  refusals_[uid] = {status, untilMs};
}

const GameWorld::Refusal* GameWorld::refusalOf(const std::string& uid) const {
  const int64_t now = unixMillisNow();
  for (const std::string& key : {uid, std::string("*")}) {
    auto it = refusals_.find(key);
    if (it != refusals_.end() && now < it->second.untilMs) return &it->second;
  }
  return nullptr;
}

void GameWorld::recordFrame(const std::string& uid, const GameFrame& frame) {
  // At 10000 records the oldest 5000 go at once, so the cost of shifting the vector falls on one
  // frame in 5000 instead of on each.
  if (frames_.size() >= kMaxFrameRecords) frames_.erase(frames_.begin(), frames_.begin() + kMaxFrameRecords / 2);
  frames_.push_back({uid, frame.cmd, frame.seq, jsonPayload(frame).value_or(json()), unixMillisNow()});
}

json GameWorld::received(const std::string& uid) const {
  json out = {{"logins", json::array()}, {"serverLists", json::array()}, {"frames", json::array()}};
  for (const auto& r : logins_)
    if (uid.empty() || r.uid == uid) out["logins"].push_back(r);
  for (const auto& r : serverLists_) {
    // These records have no uid field, so the owner is read from the token among the request's
    // params. A request without a readable token shows up only when no uid is asked for.
    auto token = readToken(stringOr(r.params, "token"));
    if (uid.empty() || (token && token->uid == uid)) out["serverLists"].push_back(r);
  }
  for (const auto& r : frames_)
    if (uid.empty() || r.uid == uid) out["frames"].push_back(r);
  return out;
}

void GameWorld::reset() {
  setups_.clear();
  authCodes_.clear();
  logins_.clear();
  serverLists_.clear();
  frames_.clear();
  refusals_.clear();
}

}  // namespace vn::standin
