/*
 * Decides whether an account's token still counts, at a time the caller passes or at the current
 * clock reading, which delegates to the former.
 */
#include "account/account.h"

#include "base/time.h"

namespace vn::account {

bool Account::IsExpiredAt(int64_t nowUnixMs) const { return TokenExpireAt != 0 && TokenExpireAt < nowUnixMs; }
bool Account::IsExpired() const { return IsExpiredAt(nowUnixMs()); }
bool Account::TokenValidAt(int64_t nowUnixMs) const { return !ServerInfoToken.empty() && !IsExpiredAt(nowUnixMs); }
bool Account::TokenValid() const { return TokenValidAt(nowUnixMs()); }

}  // namespace vn::account
