#include "cloud/signin_records.h"

#include "base/strict_fields.h"

namespace vn::cloud {

using jsonread::StrictFields;
using nlohmann::json;

Result<StoredSession> decodeSessionFile(const json& j) {
  StrictFields f(j);
  StoredSession s;
  if (const json* cookies = f.list("cookies")) {
    for (const json& c : *cookies) {
      StrictFields cookie(c);
      CookieKV kv{cookie.text("name"), cookie.text("value")};
      if (auto ok = cookie.check(); !ok) return failWrap("cookies 中有一项无法使用", ok.error());
      s.cookies.push_back(std::move(kv));
    }
  }
  s.token = f.text("token");
  s.username = f.text("username");
  s.server = f.text("server");
  if (auto ok = f.check(); !ok) return fail(ok.error());
  return s;
}

Result<StoredLogin> decodeLoginFile(const json& j) {
  StrictFields f(j);
  StoredLogin l{f.text("server"), f.text("username"), f.text("secret")};
  if (auto ok = f.check(); !ok) return fail(ok.error());
  return l;
}

Result<StoredLast> decodeLastFile(const json& j) {
  StrictFields f(j);
  StoredLast l{f.text("server"), f.text("username")};
  if (auto ok = f.check(); !ok) return fail(ok.error());
  return l;
}

Result<StoredUser> decodeUserFile(const json& j) {
  StrictFields f(j);
  StoredUser u{f.integer("user_id", 0, jsonread::kInt64Max), f.text("username")};
  if (auto ok = f.check(); !ok) return fail(ok.error());
  return u;
}

}  // namespace vn::cloud
