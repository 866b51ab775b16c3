#pragma once
// The records of the sign-in files, decoded from their JSON without trusting it: a member of
// the wrong type or a number out of range makes the whole file damaged (the caller keeps it
// aside and tells the user) rather than a throw at start-up or half a record.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "cloud/cookie_jar.h"

namespace vn::cloud {

// session.json; cookie values and the token as stored (protected or plain).
struct StoredSession {
  std::vector<CookieKV> cookies;
  std::string token;
  std::string username;
  std::string server;
};
// login.json; secret is the protected password.
struct StoredLogin {
  std::string server;
  std::string username;
  std::string secret;
};
// last.json.
struct StoredLast {
  std::string server;
  std::string username;
};
// user.json.
struct StoredUser {
  int64_t userId = 0;
  std::string username;
};

Result<StoredSession> decodeSessionFile(const nlohmann::json& j);
Result<StoredLogin> decodeLoginFile(const nlohmann::json& j);
Result<StoredLast> decodeLastFile(const nlohmann::json& j);
Result<StoredUser> decodeUserFile(const nlohmann::json& j);

}  // namespace vn::cloud
