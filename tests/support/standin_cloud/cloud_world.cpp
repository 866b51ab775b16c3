#include "support/standin_cloud/cloud_world.h"

#include <algorithm>

#include "base/base64.h"
#include "base/hash.h"
#include "base/random.h"
#include "base/time.h"
#include "cloud/url.h"

namespace vn::standin {
namespace {

constexpr const char* kCookieName = "vn_session";
// Caps the body kept per recorded request at 65536 bytes, so large uploads don't pile up in
// received_.
constexpr size_t kRecordedBodyBytes = 64 * 1024;

// Without a '?' find() gives npos and the whole target is returned. "/api/accounts?userId=3" gives
// "/api/accounts". The view points into the argument, which must outlive it.
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }


CloudReply jsonReply(int status, const json& body) { return {status, body.dump(), "application/json; charset=utf-8", {}}; }

// The code field is added only when one is given, so a client can tell a revoked session from an
// ordinary 401.
CloudReply refuse(int status, std::string_view message, std::string_view code = {}) {
  json body{{"success", false}, {"message", message}};
  if (!code.empty()) body["code"] = code;
  return jsonReply(status, body);
}

CloudReply ok(json extra = json::object()) {
  extra["success"] = true;
  return jsonReply(200, extra);
}

// Walks the pairs between semicolons; the first exact name match wins. For "a=1; vn_session=sid-9"
// the second round strips the leading space, splits at the first '=' and returns "sid-9". A value
// may itself contain '='.
std::string cookieValue(const std::string& cookieHeader, std::string_view name) {
  std::string_view rest = cookieHeader;
  while (!rest.empty()) {
    auto semi = rest.find(';');
    std::string_view pair = rest.substr(0, semi);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
    if (semi == std::string_view::npos) break;
    rest = rest.substr(semi + 1);
  }
  return "";
}

// A missing key and a value that is not a string both read as empty, so a numeric id counts as no
// id.
std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

json userJson(int64_t id, const std::string& name) { return {{"id", id}, {"username", name}, {"role", "user"}}; }

}  // namespace

std::string CloudRequest::header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  return it == headers.end() ? "" : it->second;
}

// An unknown name gives nullopt, which the fault route turns into a 400 that lists the accepted
// names.
std::optional<CloudFault::Kind> CloudFault::kindFromName(std::string_view name) {
  static const std::map<std::string_view, Kind> kinds = {
      {"revoked", Kind::revoked}, {"401", Kind::unauthorized}, {"403", Kind::forbidden}, {"500", Kind::serverError},
      {"slow", Kind::slow},       {"oversize", Kind::oversize}, {"not-json", Kind::notJson},
      {"scripted", Kind::scripted}};
  auto it = kinds.find(name);
  if (it == kinds.end()) return std::nullopt;
  return it->second;
}

CloudWorld::CloudWorld() { version_ = {{"success", true}, {"version", "1.0.20"}, {"updatedAt", ""}, {"resources", json::array()}}; }

// ---- Set-up ----

int64_t CloudWorld::addUser(const std::string& username, const std::string& password, bool disabled) {
  std::lock_guard lk(mu_);
  // A known username is updated in place and keeps its id, so its rows and sign-ins still belong
  // to it. The disabled flag is checked at login only, so open sign-ins go on working.
  if (User* u = userByName(username)) {
    u->password = password;
    u->disabled = disabled;
    return u->id;
  }
  users_.push_back({nextUserId_++, username, password, disabled});
  return users_.back().id;
}

void CloudWorld::revokeSessions(const std::string& username) {
  std::lock_guard lk(mu_);
  User* u = userByName(username);
  if (!u) return;
  // Marks the entries instead of erasing them: a revoked key must still be found so that caller()
  // can answer SESSION_REVOKED, not the plain 401 for an unknown key.
  for (auto& [key, s] : signIns_)
    if (s.userId == u->id) s.revoked = true;
}

void CloudWorld::addFault(CloudFault fault) {
  std::lock_guard lk(mu_);
  faults_.push_back(std::move(fault));
}

void CloudWorld::clearFaults() {
  std::lock_guard lk(mu_);
  faults_.clear();
}

// Counts entries, not uses: a fault set for three uses counts as one until its third match removes
// it, and an unlimited one stays until cleared.
size_t CloudWorld::faultsLeft() const {
  std::lock_guard lk(mu_);
  return faults_.size();
}

std::string CloudWorld::putAccount(const std::string& username, json row) {
  std::lock_guard lk(mu_);
  User* u = userByName(username);
  if (!u) return "";
  if (text(row, "id").empty()) row["id"] = "c-" + std::to_string(nextRowId_++);
  rows_.push_back({u->id, row});
  return text(row, "id");
}

json CloudWorld::accountsOf(const std::string& username) const {
  std::lock_guard lk(mu_);
  auto it = std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.username == username; });
  json rows = json::array();
  if (it == users_.end()) return {{"data", rows}};
  for (const auto& r : rows_)
    if (r.userId == it->id) rows.push_back(r.fields);
  return {{"data", rows}};
}

void CloudWorld::putPackage(const std::string& key, const std::string& name, const std::string& version,
                            const std::string& content, std::optional<std::string> url) {
  std::lock_guard lk(mu_);
  // Key "core" with version "1.2" is stored at "/files/packages/core-1.2.zip", from where api()
  // serves it as a plain file.
  const std::string path = "/files/packages/" + key + "-" + version + ".zip";
  files_[path] = content;
  json info{{"key", key},           {"name", name},
            {"version", version},   {"size", static_cast<int64_t>(content.size())},
            {"sha256", sha256Hex(content)}, {"createdAt", localDateTime()},
            {"url", url.value_or(path)}};
  // One entry per key is listed, so a new version replaces the old one. The old version's file
  // stays in files_ and can still be downloaded.
  std::erase_if(packages_, [&](const Package& p) { return text(p.info, "key") == key; });
  packages_.push_back({std::move(info)});
}

void CloudWorld::signPackage(const std::string& key, const std::string& signature) {
  if (signature.empty()) {
    std::lock_guard lk(mu_);
    for (auto& p : packages_)
      if (text(p.info, "key") == key) p.info.erase("signature");
    return;
  }
  patchPackage(key, {{"signature", signature}});
}

void CloudWorld::patchPackage(const std::string& key, const json& fields) {
  std::lock_guard lk(mu_);
  for (auto& p : packages_)
    if (text(p.info, "key") == key) p.info.update(fields);
}

void CloudWorld::putFile(const std::string& path, std::string content, FilePacing pacing) {
  std::lock_guard lk(mu_);
  files_[path] = std::move(content);
  pacing_[path] = pacing;
}

void CloudWorld::setVersionReply(json reply) {
  std::lock_guard lk(mu_);
  version_ = std::move(reply);
}

void CloudWorld::reset() {
  std::lock_guard lk(mu_);
  signIns_.clear();
  rows_.clear();
  packages_.clear();
  files_.clear();
  pacing_.clear();
  intel_.clear();
  faults_.clear();
  received_.clear();
}

std::vector<ReceivedRequest> CloudWorld::received() const {
  std::lock_guard lk(mu_);
  return received_;
}

std::vector<ReceivedRequest> CloudWorld::receivedAt(std::string_view path) const {
  std::vector<ReceivedRequest> out;
  // received() returns a copy, so moving entries out of it leaves the recorded list untouched. The
  // query is ignored in the comparison.
  for (auto& r : received())
    if (pathOf(r.target) == path) out.push_back(std::move(r));
  return out;
}

// ---- Serving ----

std::optional<CloudFault> CloudWorld::takeFault(const CloudRequest& req) {
  const std::string_view path = pathOf(req.target);
  // Control routes are exempt, or a fault on "*" would also block the route that clears faults.
  if (path.starts_with("/control/")) return std::nullopt;
  std::lock_guard lk(mu_);
  // The oldest matching fault wins, and an empty method matches every method. A later fault for
  // the same path takes effect only once the earlier one is used up or cleared.
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->path != "*" && it->path != path) continue;
    if (!it->method.empty() && it->method != req.method) continue;
    // Copied first, because the entry may be erased on the next line. With times 2, the first
    // match leaves 1 and the second reaches 0 and removes it; zero or a negative value never runs
    // out.
    CloudFault fault = *it;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

CloudReply CloudWorld::refusal(const CloudFault& fault, const CloudRequest& req) {
  using K = CloudFault::Kind;
  switch (fault.kind) {
    case K::revoked: {
      std::lock_guard lk(mu_);
      std::string bearer = req.header("authorization");
      if (bearer.starts_with("Bearer ")) bearer.erase(0, 7);
      // The revocation outlasts the fault: the keys this request carried are marked, so later
      // requests with them are refused even when no fault matches. Other sign-ins of the user stay
      // valid.
      for (const std::string& key : {bearer, cookieValue(req.header("cookie"), kCookieName)}) {
        if (auto it = signIns_.find(key); it != signIns_.end()) it->second.revoked = true;
      }
      return refuse(401, "登录会话已被管理员强制下线", "SESSION_REVOKED");
    }
    case K::unauthorized: {
      CloudReply r = jsonReply(401, {{"success", false}, {"loggedIn", false}, {"message", "未登录"}});
      return r;
    }
    case K::forbidden: return refuse(403, "无权限");
    case K::serverError: return refuse(500, "服务器内部错误");
    case K::notJson: return {200, "<html>gateway page</html>", "text/html", {}};
    // The body is well-formed JSON, so a client that rejects it does so for its size. The wrapper
    // adds 26 bytes to kOversizeBodyBytes.
    case K::oversize: {
      std::string body = R"({"success":true,"data":")";
      body.append(kOversizeBodyBytes, 'x');
      body += R"("})";
      return {200, std::move(body), "application/json", {}};
    }
    case K::scripted: return {fault.status, fault.body, "application/json", {}};
    // A slow fault changes nothing in the content: the request goes on to answer(), is recorded
    // there and gets its normal reply. The other kinds return above without recording.
    case K::slow: break;
  }
  return answer(req);
}

CloudReply CloudWorld::answer(const CloudRequest& req) {
  const std::string_view path = pathOf(req.target);
  // Control requests branch off before record(), so received() shows only the traffic of the
  // client under test.
  if (path.starts_with("/control/")) return control(req);
  record(req);
  return api(req);
}

void CloudWorld::record(const CloudRequest& req) {
  ReceivedRequest r{req.method,
                    req.target,
                    req.header("authorization"),
                    req.header("cookie"),
                    req.header("x-client-version"),
                    req.header("x-inject-version"),
                    req.header("origin"),
                    req.header("content-type"),
                    req.header("user-agent"),
                    req.body.substr(0, kRecordedBodyBytes)};
  std::lock_guard lk(mu_);
  received_.push_back(std::move(r));
}

// Finds the user behind a request, trying the bearer token before the cookie. On success signInKey
// names the matching entry, which logout needs; otherwise the result is null and refusal holds the
// 401 to send. Call it with mu_ held, and use the pointer only while the lock lasts.
const CloudWorld::User* CloudWorld::caller(const CloudRequest& req, std::string& signInKey, CloudReply& refusal) {
  std::string bearer = req.header("authorization");
  const bool hasBearer = bearer.starts_with("Bearer ");
  if (hasBearer) bearer.erase(0, 7);
  for (const std::string& key : {hasBearer ? bearer : std::string(), cookieValue(req.header("cookie"), kCookieName)}) {
    if (key.empty()) continue;
    auto it = signIns_.find(key);
    // An unknown bearer token falls through to the cookie, whereas a revoked one ends the search
    // even if the cookie would still be valid.
    if (it == signIns_.end()) continue;
    if (it->second.revoked) {
      refusal = refuse(401, "登录会话已被管理员强制下线", "SESSION_REVOKED");
      return nullptr;
    }
    signInKey = key;
    return userById(it->second.userId);
  }
  refusal = jsonReply(401, {{"success", false}, {"loggedIn", false}, {"message", "未登录"}});
  return nullptr;
}

const CloudWorld::User* CloudWorld::userById(int64_t id) const {
  for (const auto& u : users_)
    if (u.id == id) return &u;
  return nullptr;
}

CloudWorld::User* CloudWorld::userByName(const std::string& name) {
  for (auto& u : users_)
    if (u.username == name) return &u;
  return nullptr;
}

CloudReply CloudWorld::api(const CloudRequest& req) {
  const std::string path(pathOf(req.target));
  if (path == "/api/login") {
    if (req.method != "POST") return refuse(405, "method not allowed");
    return login(req);
  }
  if (path == "/api/version" && req.method == "GET") {
    std::lock_guard lk(mu_);
    return jsonReply(200, version_);
  }
  std::lock_guard lk(mu_);
  if (req.method == "GET" && files_.contains(path)) {
    CloudReply file{200, files_[path], "application/octet-stream", {}};
    if (auto paced = pacing_.find(path); paced != pacing_.end()) {
      file.pieceBytes = paced->second.pieceBytes;
      file.pieceDelay = paced->second.pieceDelay;
    }
    return file;
  }
  if (path == "/api/packages" && req.method == "GET") {
    json list = json::array();
    for (const auto& p : packages_) list.push_back(p.info);
    return ok({{"packages", list}});
  }
  std::string key;
  CloudReply refusal;
  const User* user = caller(req, key, refusal);
  if (path.starts_with("/api/mask-intel")) return intel(req, user ? std::optional(user->id) : std::nullopt);
  if (!user) return refusal;
  if (path == "/api/me" && req.method == "GET") return ok({{"user", userJson(user->id, user->username)}});
  if (path == "/api/logout" && req.method == "POST") {
    const std::string token = signIns_[key].token;
    std::erase_if(signIns_, [&](const auto& kv) { return kv.second.token == token; });
    return ok();
  }
  if (path == "/api/accounts" || path.starts_with("/api/accounts/")) return accounts(req, *user);
  return refuse(404, "接口不存在");
}

CloudReply CloudWorld::login(const CloudRequest& req) {
  // With exceptions turned off, bad JSON gives a discarded value that is not an object, so it ends
  // in the 400 below.
  const json body = json::parse(req.body, nullptr, false);
  if (!body.is_object()) return refuse(400, "请求格式错误");
  const std::string name = text(body, "username"), password = text(body, "password");
  std::lock_guard lk(mu_);
  User* u = userByName(name);
  // An unknown name and a wrong password get the same reply; a disabled account is reported only
  // after the password matched.
  if (!u || u->password != password) return refuse(401, "用户名或密码错误");
  if (u->disabled) return refuse(403, "账号已停用");
  const std::string token = "tok-" + hexEncode(randomBytes(16));
  const std::string cookie = "sid-" + hexEncode(randomBytes(16));
  // Either key alone identifies the session, and both entries carry the token so that logout can
  // find the pair. Earlier logins of the user remain valid beside the new one.
  signIns_[token] = {u->id, token, false};
  signIns_[cookie] = {u->id, token, false};
  CloudReply r = ok({{"user", userJson(u->id, u->username)}, {"token", token}});
  r.setCookies.push_back(std::string(kCookieName) + "=" + cookie + "; Path=/; HttpOnly");
  return r;
}

CloudReply CloudWorld::accounts(const CloudRequest& req, const User& user) {
  const std::string path(pathOf(req.target));
  if (path == "/api/accounts" && req.method == "GET") {
    if (cloud::queryValue(req.target, "userId") != std::to_string(user.id)) return refuse(403, "无权查看其他用户的账号");
    json rows = json::array();
    for (const auto& r : rows_)
      if (r.userId == user.id) rows.push_back(r.fields);
    return ok({{"data", rows}});
  }
  if (path == "/api/accounts" && req.method == "POST") {
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) return refuse(400, "请求格式错误");
    if (!body.contains("userId") || body["userId"] != user.id) return refuse(403, "无权给其他用户添加账号");
    if (text(body, "uid").empty()) return refuse(400, "缺少 uid");
    body.erase("userId");
    body.erase("order");
    if (text(body, "id").empty()) body["id"] = "c-" + std::to_string(nextRowId_++);
    for (const auto& r : rows_)
      if (text(r.fields, "id") == text(body, "id")) return refuse(409, "账号 ID 已存在");
    rows_.push_back({user.id, body});
    return ok();
  }
  const std::string id = cloud::unescapeComponent(path.substr(std::string_view("/api/accounts/").size()));
  auto row = std::find_if(rows_.begin(), rows_.end(),
                          [&](const Row& r) { return r.userId == user.id && text(r.fields, "id") == id; });
  if (row == rows_.end()) return refuse(404, "账号不存在");
  if (req.method == "PUT") {
    const json patch = json::parse(req.body, nullptr, false);
    if (!patch.is_object()) return refuse(400, "请求格式错误");
    for (const auto& [k, v] : patch.items())
      if (k != "id") row->fields[k] = v;
    return ok();
  }
  if (req.method == "DELETE") {
    rows_.erase(row);
    return ok();
  }
  return refuse(405, "method not allowed");
}

CloudReply CloudWorld::intel(const CloudRequest& req, std::optional<int64_t> userId) {
  const std::string path(pathOf(req.target));
  if (path == "/api/mask-intel" && req.method == "GET") {
    const std::string server = cloud::queryValue(req.target, "serverId");
    auto it = intel_.find(server);
    return ok({{"serverId", server}, {"data", it == intel_.end() ? json::array() : it->second}});
  }
  if (path == "/api/mask-intel/report" && req.method == "POST") {
    if (!userId) return jsonReply(401, {{"success", false}, {"loggedIn", false}, {"message", "未登录"}});
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) return refuse(400, "上报格式错误");
    const std::string server = text(body, "serverId");
    // Overwrites whatever the client sent, so the stored reporter is the signed-in user.
    body["reportedBy"] = *userId;
    // Reports are appended without merging, so the same report sent twice raises the count by two.
    intel_[server].push_back(body);
    return ok({{"count", intel_[server].size()}});
  }
  return refuse(404, "接口不存在");
}

// ---- Control routes, for demos and tests in other processes ----

CloudReply CloudWorld::control(const CloudRequest& req) {
  const std::string path(pathOf(req.target));
  if (req.method == "GET" && path == "/control/received") {
    json list = json::array();
    for (const auto& r : received()) {
      list.push_back({{"method", r.method},         {"target", r.target},           {"authorization", r.authorization},
                      {"cookie", r.cookie},         {"clientVersion", r.clientVersion}, {"injectVersion", r.injectVersion},
                      {"origin", r.origin},         {"contentType", r.contentType}, {"userAgent", r.userAgent},
                      {"body", r.body}});
    }
    return jsonReply(200, {{"ok", true}, {"received", list}});
  }
  if (req.method == "GET" && path == "/control/accounts") {
    json answer = accountsOf(cloud::queryValue(req.target, "username"));
    answer["ok"] = true;
    return jsonReply(200, answer);
  }
  if (req.method != "POST") return jsonReply(404, {{"ok", false}, {"err", "not found"}});
  const json body = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
  if (!body.is_object()) return jsonReply(400, {{"ok", false}, {"err", "需要 JSON 对象"}});
  const std::string username = text(body, "username");
  if (path == "/control/user") {
    if (username.empty()) return jsonReply(400, {{"ok", false}, {"err", "需要 username"}});
    return jsonReply(200, {{"ok", true}, {"id", addUser(username, text(body, "password"), body.value("disabled", false))}});
  }
  if (path == "/control/revoke") {
    revokeSessions(username);
    return jsonReply(200, {{"ok", true}});
  }
  if (path == "/control/fault") {
    auto kind = CloudFault::kindFromName(text(body, "kind"));
    if (!kind) return jsonReply(400, {{"ok", false}, {"err", "kind: revoked, 401, 403, 500, slow, oversize, not-json, scripted"}});
    addFault({body.contains("path") ? text(body, "path") : "*", text(body, "method"), *kind,
              std::chrono::milliseconds(body.value("delayMs", 0)), body.value("times", -1), body.value("status", 200),
              text(body, "body")});
    return jsonReply(200, {{"ok", true}});
  }
  if (path == "/control/faults/clear") {
    clearFaults();
    return jsonReply(200, {{"ok", true}});
  }
  if (path == "/control/account") {
    json row = body.value("row", json::object());
    const std::string id = putAccount(username, row);
    if (id.empty()) return jsonReply(400, {{"ok", false}, {"err", "没有这个用户"}});
    return jsonReply(200, {{"ok", true}, {"id", id}});
  }
  if (path == "/control/package") {
    auto content = base64::decode(text(body, "contentBase64"));
    if (!content) return jsonReply(400, {{"ok", false}, {"err", "contentBase64 不是 Base64"}});
    std::optional<std::string> url;
    if (body.contains("url")) url = text(body, "url");
    putPackage(text(body, "key"), text(body, "name"), text(body, "version"), *content, url);
    if (body.contains("signature")) signPackage(text(body, "key"), text(body, "signature"));
    return jsonReply(200, {{"ok", true}});
  }
  if (path == "/control/file") {
    auto content = base64::decode(text(body, "contentBase64"));
    if (!content || text(body, "path").empty()) return jsonReply(400, {{"ok", false}, {"err", "需要 path 和 contentBase64"}});
    FilePacing pacing;
    if (body.value("pieceBytes", 0) > 0) pacing = {body.value<size_t>("pieceBytes", 0), std::chrono::milliseconds(body.value("pieceDelayMs", 0))};
    putFile(text(body, "path"), std::move(*content), pacing);
    return jsonReply(200, {{"ok", true}});
  }
  if (path == "/control/version") {
    setVersionReply(body);
    return jsonReply(200, {{"ok", true}});
  }
  if (path == "/control/reset") {
    reset();
    return jsonReply(200, {{"ok", true}});
  }
  return jsonReply(404, {{"ok", false}, {"err", "not found"}});
}

}  // namespace vn::standin
