#pragma once
// What the stand-in game knows and remembers: how each player behaves (name, avatar, login
// answer, frame rate), the operator's interactive logins, and every login, server-list request
// and frame it received, so tests can ask afterwards. Not thread-safe: the server touches it
// only from its one I/O thread.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/standin_game/game_frame.h"

namespace vn::standin {

// How the game treats one uid ("*" holds the defaults of uids without their own entry).
struct PlayerSetup {
  std::string name;                   // empty: "指挥官" + uid
  std::string avatar = "headpic";     // "headpic" (in-game picture name), "url" (our PNG), "none", or any address
  bool nameless = false;              // player info arrives without username/nickname
  int64_t infoDelayMs = 300;          // from login answer to player info
  int64_t loginStatus = 0;            // status of the login answer
  BodyFormat loginFormat = BodyFormat::json;
  bool renewToken = true;             // a successful JSON login answer carries a fresh token
  int64_t frameIntervalMs = 1000;     // ordinary traffic after login; 0 = none
  bool silent = false;                // no frames at all after the login answer
  bool mapBroken = false;             // every map window query is answered ok false ("地图服务繁忙")
};

// The world map: every zone is kMapSide × kMapSide windows, and each window holds up to three
// points (cities, resources, monsters), the same ones for a given zone and window every time,
// so that results can be checked.
inline constexpr int64_t kMapSide = 100;
// The answer to a map window query: {ok, k, x, y, points}, or ok false with err for a window
// off the map.
nlohmann::json mapWindowAnswer(int64_t k, int64_t x, int64_t y);

// Applies the keys present in patch; unknown keys or wrong types are an error text.
std::string applyPatch(PlayerSetup& setup, const nlohmann::json& patch);
nlohmann::json toJson(const PlayerSetup& setup);

struct LoginRecord {
  std::string uid;
  std::string token;
  std::string platform;
  std::string serverId;
  nlohmann::json params;  // the LOGIN body as the page sent it
  int64_t status = 0;     // what the server answered
  int64_t at = 0;
};

struct ServerListRecord {
  nlohmann::json params;
  bool ok = false;
  std::string err;
  int64_t at = 0;
};

struct FrameRecord {
  std::string uid;  // empty before the connection logged in
  int32_t cmd = 0;
  int32_t seq = 0;
  nlohmann::json json;  // null when the body is not JSON
  int64_t at = 0;
};

void to_json(nlohmann::json& j, const LoginRecord& r);
void from_json(const nlohmann::json& j, LoginRecord& r);
void to_json(nlohmann::json& j, const ServerListRecord& r);
void from_json(const nlohmann::json& j, ServerListRecord& r);
void to_json(nlohmann::json& j, const FrameRecord& r);
void from_json(const nlohmann::json& j, FrameRecord& r);

struct LoginDecision {
  std::string uid;
  int64_t status = 0;
  BodyFormat format = BodyFormat::json;
  std::string renewedToken;  // empty: none
};

class GameWorld {
 public:
  explicit GameWorld(std::string wsBase) : wsBase_(std::move(wsBase)) {}

  const PlayerSetup& setupOf(const std::string& uid) const;
  PlayerSetup& editSetup(const std::string& uid);
  std::string displayName(const std::string& uid) const;

  std::string wsUrl(const std::string& serverId) const { return wsBase_ + serverId; }

  // The operator's own login (the page's login form): a token and a one-time code that a
  // following server-list request may carry.
  nlohmann::json operatorLogin(const nlohmann::json& form);
  // The server list refuses a platform other than webgameqq asking with a code it did not
  // issue, and webgameqq asking without the QQ authorisation as its code.
  nlohmann::json serverList(const nlohmann::json& params);
  LoginDecision login(const nlohmann::json& params);
  // Until untilMs (Unix ms), uid's logins ("*": everyone's) are answered with status instead of
  // what its setup says, as a server does while it refuses logins for a while.
  void refuseLogins(const std::string& uid, int64_t status, int64_t untilMs);
  void recordFrame(const std::string& uid, const GameFrame& frame);

  // Everything received, optionally only for one uid.
  nlohmann::json received(const std::string& uid) const;
  void reset();

 private:
  std::string wsBase_;
  std::map<std::string, PlayerSetup> setups_;
  std::set<std::string> authCodes_;
  std::vector<LoginRecord> logins_;
  std::vector<ServerListRecord> serverLists_;
  std::vector<FrameRecord> frames_;
  struct Refusal {
    int64_t status = 0;
    int64_t untilMs = 0;
  };
  std::map<std::string, Refusal> refusals_;
  // The refusal in force for uid now, if any.
  const Refusal* refusalOf(const std::string& uid) const;
};

}  // namespace vn::standin
