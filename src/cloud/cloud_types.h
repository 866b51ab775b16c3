#pragma once
// What the cloud service stores and answers, as the desktop uses it.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace vn::cloud {

struct User {
  int64_t ID = 0;
  std::string Username;
};

// One account as the service stores it; mirrors the local account record.
struct CloudAccount {
  std::string ID;
  std::string ProfileDir;
  std::string UID;
  std::string Name;
  std::string ServerID;
  int Order = 0;
  int64_t LastLoginAt = 0;
  std::string ServerInfoToken;
  int64_t TokenExpireAt = 0;
  std::string Avatar;
  std::string QQAccessToken;
  std::string QQOpenid;
  bool operator==(const CloudAccount&) const = default;
};

// A uid a service reports as deleted from the user's rows, and when (service time, Unix ms;
// 0 when it sent no usable time). Only some services send these; none may be expected.
struct CloudDeletion {
  std::string UID;
  int64_t DeletedAt = 0;
};

struct CloudAccountList {
  std::vector<CloudAccount> rows;
  std::vector<CloudDeletion> deleted;
  // Whose list this is: the user id and the server address the call was made with.
  int64_t userId = 0;
  std::string server;
};

struct Package {
  std::string Key;
  std::string Name;
  std::string Version;
  int64_t Size = 0;
  std::string SHA256;
  std::string CreatedAt;
  std::string URL;
  std::string Signature;  // base64 Ed25519 signature over the file's SHA-256; may be empty
};

// Lenient readers: missing or mistyped keys keep their defaults.
User userFromJson(const nlohmann::json& j);
CloudAccount cloudAccountFromJson(const nlohmann::json& j);
// order left out when 0.
nlohmann::json toJson(const CloudAccount& a);
Package packageFromJson(const nlohmann::json& j);

}  // namespace vn::cloud
