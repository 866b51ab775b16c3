#include "desktop/account_view.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/time.h"

namespace vn::desktop {
namespace {

using accounts::Settings;
using accounts::settingsToJson;
using sessions::InstanceState;
using sessions::stateName;

// A server-info token whose head carries the platform and creation time.
std::string token(std::string_view platform, std::string_view createAt) {
  // The platform is the second comma-separated field and the creation time the fifth; the
  // semicolon ends the part that is read. Both are passed as text, so a case can supply a time
  // that is no number.
  return base64::encode(fmt::format("s12,{},x,wss://game.example/ws,{},a,b,c,d,777,777;tail", platform, createAt));
}

// ordered_json keeps insertion order, so comparing with this list checks the order of the keys as
// well as their presence.
std::vector<std::string> keysOf(const nlohmann::ordered_json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

TEST(AccountView, CredentialSummaryFromTheToken) {
  struct Case {
    std::string name, token;
    int64_t expireAt;
    std::string loginMethod;
    bool tokenOk;
  };
  // The expected expiry is creation plus 2,592,000,000 ms, which is 30 days: 1,700,000,000,123
  // becomes 1,702,592,000,123.
  const int64_t created = 1'700'000'000'123;
  // Known platforms get a display name and an unknown one is shown as it is. An unreadable time or
  // token gives expiry 0 without an error. TokenOK does not depend on decoding: with no
  // TokenExpireAt set, any non-empty token counts.
  const Case cases[] = {
      {"webgame token", token("webgame", std::to_string(created)), created + 2'592'000'000, "微信", true},
      {"unknown platform", token("pc", std::to_string(created)), created + 2'592'000'000, "pc", true},
      {"no creation time", token("appqq", "soon"), 0, "QQ", true},
      {"empty platform", token("", std::to_string(created)), created + 2'592'000'000, "", true},
      {"not a token", "definitely not base64!!", 0, "", true},
      {"no token", "", 0, "", false},
  };
  for (const auto& c : cases) {
    account::Account a;
    a.ID = "id-1";
    a.ServerInfoToken = c.token;
    auto v = makeAccountView(a, nullptr, Settings::defaults());
    EXPECT_EQ(v.CredentialExpireAt, c.expireAt) << c.name;
    EXPECT_EQ(v.LoginMethod, c.loginMethod) << c.name;
    EXPECT_EQ(v.TokenOK, c.tokenOk) << c.name;
    nlohmann::ordered_json j = v;
    // An empty login method leaves its key out, while credentialExpireAt is written even when it
    // is 0.
    EXPECT_EQ(j.contains("loginMethod"), !c.loginMethod.empty()) << c.name;
    EXPECT_EQ(j["credentialExpireAt"], c.expireAt) << c.name;
  }
}

TEST(AccountView, NeverStartedAccountHasTheBaseKeysOnly) {
  account::Account a;
  a.ID = "id-1";
  a.ProfileDir = "777";
  a.UID = "777";
  a.Name = "甲";
  // Makes tokenOk false although a token is present: the account's own expiry decides, not the one
  // worked out from the token.
  a.TokenExpireAt = nowUnixMs() - 1;  // expired a millisecond ago
  a.ServerInfoToken = token("pc", "1");
  nlohmann::ordered_json j = makeAccountView(a, nullptr, Settings::defaults());
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "profileDir", "uid", "name", "serverId", "lastLoginAt",
                                                  "serverInfoToken", "tokenExpireAt", "state", "port", "scene", "tokenOk",
                                                  "credentialExpireAt", "loginMethod", "settings"}));
  EXPECT_EQ(j["state"], "stopped");
  EXPECT_EQ(j["port"], 0);
  EXPECT_EQ(j["tokenOk"], false);
  EXPECT_EQ(j["settings"], settingsToJson(Settings::defaults()));
}

// No token is set here, so loginMethod is missing from the expected keys, whereas avatar, the QQ
// fields and order appear because they have values.
TEST(AccountView, LiveStateAndOptionalKeysFromTheRecord) {
  account::Account a;
  a.ID = "id-2";
  a.Avatar = "https://img.example/a.png";
  a.QQAccessToken = "qa";
  a.QQOpenid = "qo";
  a.Order = 3;
  Settings s = Settings::defaults();
  s.Headless = true;

  sessions::InstanceStatus online;
  online.state = InstanceState::Online;
  online.port = 19223;
  online.scene = "Main";
  online.onlineAt = fromUnixMs(1'700'000'000'000);
  online.linkDown = true;
  // An error is shown as lastError even while the instance is online.
  online.err = "previous failure";
  nlohmann::ordered_json j = makeAccountView(a, &online, s);
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "profileDir", "uid", "name", "serverId", "lastLoginAt",
                                                  "serverInfoToken", "tokenExpireAt", "avatar", "qqAccessToken", "qqOpenid",
                                                  "order", "state", "port", "scene", "tokenOk", "lastError", "startedAt",
                                                  "linkDown", "credentialExpireAt", "settings"}));
  EXPECT_EQ(j["state"], "online");
  EXPECT_EQ(j["port"], 19223);
  EXPECT_EQ(j["scene"], "Main");
  EXPECT_EQ(j["startedAt"], 1'700'000'000'000);
  EXPECT_EQ(j["settings"]["headless"], true);

  // startedAt belongs to the online state only.
  for (auto state : {InstanceState::Starting, InstanceState::Failed, InstanceState::Stopped}) {
    sessions::InstanceStatus r = {};
    r.state = state;
    // The online time is filled in on purpose, so the missing startedAt can only come from the
    // state.
    r.onlineAt = online.onlineAt;
    r.err = "boom";
    nlohmann::ordered_json k = makeAccountView(a, &r, s);
    EXPECT_EQ(k["state"], stateName(state));
    EXPECT_FALSE(k.contains("startedAt")) << stateName(state);
    EXPECT_FALSE(k.contains("linkDown")) << stateName(state);
    EXPECT_EQ(k["lastError"], "boom");
  }
}

TEST(AccountView, AnArmedReloginGivesItsDueTimeAndWhetherItIsTheDuplicateLoginBackOff) {
  account::Account a;
  a.ID = "id-3";
  const Settings s = Settings::defaults();
  sessions::InstanceStatus waiting;
  waiting.state = InstanceState::Stopped;
  waiting.reloginAt = fromUnixMs(1'700'000'030'000);
  nlohmann::ordered_json j = makeAccountView(a, &waiting, s);
  EXPECT_EQ(j["reloginAt"], 1'700'000'030'000);
  EXPECT_FALSE(j.contains("reloginBackoff"));

  waiting.reloginBackoff = true;
  EXPECT_EQ(nlohmann::ordered_json(makeAccountView(a, &waiting, s))["reloginBackoff"], true);

  const sessions::InstanceStatus none{};
  nlohmann::ordered_json k = makeAccountView(a, &none, s);
  EXPECT_FALSE(k.contains("reloginAt"));
  EXPECT_FALSE(k.contains("reloginBackoff"));
}

}  // namespace
}  // namespace vn::desktop
