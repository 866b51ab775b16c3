#include "cloud/cloud_types.h"

#include "base/json_read.h"

namespace vn::cloud {
namespace {

using nlohmann::json;
using jsonread::kInt64Max;
using jsonread::kIntMax;

std::string text(const json& j, const char* key) { return jsonread::textOr(j, key); }

// A whole number in [min, max]; anything else (a text, 1.5, 1e19) reads as 0, like a missing key.
int64_t number(const json& j, const char* key, int64_t min = jsonread::kInt64Min, int64_t max = kInt64Max) {
  return jsonread::integerOr(j, key, 0, min, max);
}

}  // namespace

User userFromJson(const json& j) { return {number(j, "id", 1, kInt64Max), text(j, "username")}; }

CloudAccount cloudAccountFromJson(const json& j) {
  CloudAccount a;
  a.ID = text(j, "id");
  a.ProfileDir = text(j, "profileDir");
  a.UID = text(j, "uid");
  a.Name = text(j, "name");
  a.ServerID = text(j, "serverId");
  a.Order = static_cast<int>(number(j, "order", 0, kIntMax));
  a.LastLoginAt = number(j, "lastLoginAt");
  a.ServerInfoToken = text(j, "serverInfoToken");
  a.TokenExpireAt = number(j, "tokenExpireAt");
  a.Avatar = text(j, "avatar");
  a.QQAccessToken = text(j, "qqAccessToken");
  a.QQOpenid = text(j, "qqOpenid");
  return a;
}

json toJson(const CloudAccount& a) {
  json j{{"id", a.ID},
         {"profileDir", a.ProfileDir},
         {"uid", a.UID},
         {"name", a.Name},
         {"serverId", a.ServerID}};
  // A missing order reads back as 0, so the round trip holds; the other fields are written even
  // when empty or 0.
  if (a.Order != 0) j["order"] = a.Order;
  j["lastLoginAt"] = a.LastLoginAt;
  j["serverInfoToken"] = a.ServerInfoToken;
  j["tokenExpireAt"] = a.TokenExpireAt;
  j["avatar"] = a.Avatar;
  j["qqAccessToken"] = a.QQAccessToken;
  j["qqOpenid"] = a.QQOpenid;
  return j;
}

Package packageFromJson(const json& j) {
  return {text(j, "key"), text(j, "name"), text(j, "version"), number(j, "size", 0, kInt64Max),
          text(j, "sha256"), text(j, "createdAt"), text(j, "url"), text(j, "signature")};
}

}  // namespace vn::cloud
