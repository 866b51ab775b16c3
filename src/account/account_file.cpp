#include "account/account_file.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <limits>

#include "base/strings.h"

namespace vn::account {

namespace {

using nlohmann::json;

// The default covers the signed, unsigned and floating number types; parsed JSON text yields no
// other kind.
const char* kindOf(const json& v) {
  switch (v.type()) {
    case json::value_t::object: return "object";
    case json::value_t::array: return "array";
    case json::value_t::string: return "string";
    case json::value_t::boolean: return "bool";
    case json::value_t::null: return "null";
    default: return "number";
  }
}

std::unexpected<Error> typeMismatch(const json& v, std::string_view key, std::string_view want) {
  return failf("cannot unmarshal {} into field {} of type {}", kindOf(v), key, want);
}

Result<void> readString(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return typeMismatch(*it, key, "string");
  out = it->get<std::string>();
  return {};
}

Result<void> readBool(const json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_boolean()) return typeMismatch(*it, key, "bool");
  out = it->get<bool>();
  return {};
}

// A number without a minus sign is held as unsigned and a negative one as signed, so each is
// checked against Int's range in its own type before the cast. For a 32-bit int, 2147483648 fails
// in the unsigned branch and -2147483649 in the signed one.
template <class Int>
Result<void> readInteger(const json& obj, const char* key, Int& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  constexpr const char* name = sizeof(Int) == 8 ? "int64" : "int";
  // is_number_integer is also true for unsigned values, so those are excluded here and left to the
  // branch below.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    auto v = it->get<int64_t>();
    if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max())
      return failf("cannot unmarshal number {} into field {} of type {}", v, key, name);
    out = static_cast<Int>(v);
    return {};
  }
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    // Comparing as uint64_t keeps a value such as 9223372036854775808 from turning negative before
    // the check.
    if (v > static_cast<uint64_t>(std::numeric_limits<Int>::max()))
      return failf("cannot unmarshal number {} into field {} of type {}", v, key, name);
    out = static_cast<Int>(v);
    return {};
  }
  // A fraction or exponent makes a number floating even when its value is whole, so 5.0 and 1e3
  // are refused rather than rounded.
  if (it->is_number_float()) return failf("cannot unmarshal number {} into field {} of type {}", it->dump(), key, name);
  return typeMismatch(*it, key, name);
}

Result<Account> readAccount(const json& obj) {
  Account a;
  for (auto r : {readString(obj, "id", a.ID), readString(obj, "profileDir", a.ProfileDir), readString(obj, "uid", a.UID),
                 readString(obj, "name", a.Name), readString(obj, "serverId", a.ServerID),
                 readInteger(obj, "lastLoginAt", a.LastLoginAt), readString(obj, "serverInfoToken", a.ServerInfoToken),
                 readInteger(obj, "tokenExpireAt", a.TokenExpireAt), readString(obj, "avatar", a.Avatar),
                 readString(obj, "qqAccessToken", a.QQAccessToken), readString(obj, "qqOpenid", a.QQOpenid),
                 readInteger(obj, "order", a.Order), readBool(obj, "nameSetByUser", a.NameSetByUser)}) {
    if (!r) return fail(r.error());
  }
  // Records of earlier versions may lack the folder name; their folders carry the id.
  if (a.ProfileDir.empty()) a.ProfileDir = a.ID;
  return a;
}

}  // namespace

Result<std::vector<Account>> parseAccountsJson(std::string_view text) {
  json doc;
  try {
    doc = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    std::string_view what = e.what();
    // "[json.exception.parse_error.101] parse error at …": the bracketed id helps nobody.
    if (startsWith(what, "[json.exception.")) what.remove_prefix(what.find("] ") + 2);
    // The view points into the exception's own text, so it is copied before the handler ends.
    return fail(std::string(what));
  }
  std::vector<Account> out;
  if (doc.is_null()) return out;
  if (!doc.is_array()) return failf("cannot unmarshal {} into the account list", kindOf(doc));
  out.reserve(doc.size());
  for (const json& item : doc) {
    if (item.is_null()) continue;  // no operation may ever meet an empty record
    if (!item.is_object()) return failf("cannot unmarshal {} into an account", kindOf(item));
    auto a = readAccount(item);
    if (!a) return fail(a.error());
    out.push_back(std::move(*a));
  }
  return out;
}

void putAccountFields(nlohmann::ordered_json& o, const Account& a) {
  o["id"] = a.ID;
  o["profileDir"] = a.ProfileDir;
  o["uid"] = a.UID;
  o["name"] = a.Name;
  o["serverId"] = a.ServerID;
  o["lastLoginAt"] = a.LastLoginAt;
  o["serverInfoToken"] = a.ServerInfoToken;
  o["tokenExpireAt"] = a.TokenExpireAt;
  // From here on a key is left out when it holds the default that readAccount would give it
  // anyway, so the omission loses nothing on the next load. A negative Order is still written;
  // only 0 is dropped.
  if (!a.Avatar.empty()) o["avatar"] = a.Avatar;
  if (!a.QQAccessToken.empty()) o["qqAccessToken"] = a.QQAccessToken;
  if (!a.QQOpenid.empty()) o["qqOpenid"] = a.QQOpenid;
  if (a.Order != 0) o["order"] = a.Order;
  if (a.NameSetByUser) o["nameSetByUser"] = true;
}

std::string encodeAccountsJson(const std::vector<Account>& accounts) {
  // Starting from an explicit array makes an empty list come out as [] instead of null.
  nlohmann::ordered_json doc = nlohmann::ordered_json::array();
  for (const Account& a : accounts) {
    nlohmann::ordered_json o;
    putAccountFields(o, a);
    doc.push_back(std::move(o));
  }
  // Text that is not valid UTF-8 is written with replacement characters rather than refused.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vn::account
