// Adding or refreshing an account from a pasted server-info token.
#include <string>

#include "account/token.h"
#include "base/strings.h"
#include "service/account_view.h"
#include "service/service.h"

namespace vn::service {

// The token's UID decides between renewing an existing account and adding a new one, so importing
// for the same character twice does not create a second account. The store is not touched until
// every input check has passed.
Result<AccountView> Service::ImportAccount(std::string token, std::string method, std::string qqAccess,
                                           std::string qqOpenid) {
  token = std::string(trimSpace(token));
  method = std::string(trimSpace(method));
  qqAccess = std::string(trimSpace(qqAccess));
  qqOpenid = std::string(trimSpace(qqOpenid));

  auto info = account::ParseToken(token);
  if (!info) return fail("凭证无法识别，请确认复制的是完整的服务器凭证");
  if (info->UID.empty() || info->UID == "0") return fail("凭证里没有角色信息，请重新从游戏里复制");
  if (method.empty()) return fail("请选择登录方式");
  std::string kind = loginMethodLabel(info->Platform);
  // The choice must equal the label exactly: platform "wx" requires "微信". A platform without a
  // label is compared by its own code.
  if (method != kind) {
    return failf("这张凭证对应的登录方式是「{}」，与所选的「{}」不一致", kind.empty() ? "未知" : kind, method);
  }
  if (method == "QQ" && (qqAccess.empty() || qqOpenid.empty())) return fail("QQ 登录还要填 access_token 和 openid");

  const int64_t now = clock_->nowUnixMs();
  // Without a positive creation time the expiry is stored as 0.
  const int64_t expiry = info->CreateAt > 0 ? info->CreateAt + kCredentialLifetimeMs : 0;

  if (auto existing = store_->GetByUID(info->UID)) {
    // Only credential fields and the login time are filled in; the name and profile directory are
    // not part of the patch.
    account::Account patch;
    patch.ServerInfoToken = token;
    patch.TokenExpireAt = expiry;
    patch.LastLoginAt = now;
    patch.QQAccessToken = qqAccess;
    patch.QQOpenid = qqOpenid;
    if (auto r = store_->Update(existing->ID, patch); !r) return fail(r.error());
    if (auto r = store_->Save(); !r) return fail(r.error());
    scheduleSync();
    return GetAccount(existing->ID);
  }

  account::Account fresh;
  fresh.ProfileDir = profileDirForUID(info->UID);
  fresh.UID = info->UID;
  fresh.Name = "未命名（" + info->UID + "）";
  fresh.ServerID = info->ServerID;
  fresh.ServerInfoToken = token;
  fresh.TokenExpireAt = expiry;
  fresh.LastLoginAt = now;
  fresh.QQAccessToken = qqAccess;
  fresh.QQOpenid = qqOpenid;
  if (auto r = store_->Add(fresh); !r) return fail(r.error());
  if (auto r = store_->Save(); !r) return fail(r.error());
  // No ID was set on the new account here, so it is looked up by UID to get the one it is stored
  // under.
  auto added = store_->GetByUID(info->UID);
  if (!added) return failf("账号不存在: {}", info->UID);
  scheduleSync();
  return GetAccount(added->ID);
}

}  // namespace vn::service
