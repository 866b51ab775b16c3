#pragma once
// One game account as the program keeps it in accounts.json.
#include <cstdint>
#include <string>

namespace vn::account {

struct Account {
  std::string ID;          // random UUID for new accounts; older files may hold other forms
  std::string ProfileDir;  // browser profile folder name; defaults to the id
  std::string UID;         // game user id, unique within the store
  std::string Name;
  std::string ServerID;
  int64_t LastLoginAt = 0;  // Unix ms of the last successful start; 0 = never
  std::string ServerInfoToken;
  int64_t TokenExpireAt = 0;  // Unix ms; 0 = unknown, treated as never expiring
  std::string Avatar;
  std::string QQAccessToken;
  std::string QQOpenid;
  int Order = 0;  // 1-based place in the list; 0 or less = no place yet
  // The user gave the account its name; the character's name in the game no longer replaces
  // it. Kept in the file only when set.
  bool NameSetByUser = false;

  // The token's expiry lies strictly before now (a token expiring this very millisecond is
  // still valid); never true without a known expiry.
  bool IsExpired() const;
  bool IsExpiredAt(int64_t nowUnixMs) const;
  // A credential is present and not expired.
  bool TokenValid() const;
  bool TokenValidAt(int64_t nowUnixMs) const;

  bool operator==(const Account&) const = default;
};

}  // namespace vn::account
