#include "cloud/cloud_types.h"

namespace vn::cloud {
namespace {

using nlohmann::json;

std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

int64_t number(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<int64_t>() : 0;
}

}  // namespace

User userFromJson(const json& j) { return {number(j, "id"), text(j, "username")}; }

CloudAccount cloudAccountFromJson(const json& j) {
  CloudAccount a;
  a.ID = text(j, "id");
  a.ProfileDir = text(j, "profileDir");
  a.UID = text(j, "uid");
  a.Name = text(j, "name");
  a.ServerID = text(j, "serverId");
  a.Order = static_cast<int>(number(j, "order"));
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
  return {text(j, "key"), text(j, "name"), text(j, "version"), number(j, "size"),
          text(j, "sha256"), text(j, "createdAt"), text(j, "url"), text(j, "signature")};
}

}  // namespace vn::cloud
