#include "cloud/cloud_session.h"

#include <cstdlib>

#include "base/damaged_file.h"
#include "base/log.h"
#include "base/strings.h"
#include "cloud/api_error.h"
#include "cloud/app_config.h"
#include "cloud/secret_box.h"
#include "cloud/signin_records.h"

namespace vn::cloud {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string trimAddress(std::string_view address) {
  std::string out(trimSpace(address));
  while (out.ends_with('/')) out.pop_back();
  return out;
}

std::string envServerURL() {
  const char* v = std::getenv("VN_SERVER_URL");
  return v ? std::string(trimSpace(v)) : std::string();
}

}  // namespace

// ---- Construction ----

CloudSession::CloudSession(const std::string& dataDir, Options options)
    : files_(dataDir + "/desktop"),
      clock_(std::move(options.clock)),
      protector_(options.protector ? std::move(options.protector) : platform::newCredentialProtector()),
      clientOptions_(options.client) {
  auto app = ReadApp(files_.dir());
  if (!app) keepDamaged(kAppFile, "客户端设置", app.error(), "浏览器、窗口模式与服务器地址暂用默认值");
  std::string server = envServerURL();
  if (server.empty() && app) server = std::string(trimSpace(app->ServerURL));
  if (server.empty()) server = kDefaultServerURL;
  serverURL_ = trimAddress(server);
  client_ = std::make_shared<CloudClient>(serverURL_, clientOptions_);
  loadFiles();
  logf("[授权] 服务器={}", serverURL_);
}

CloudSession::~CloudSession() { Stop(); }

void CloudSession::keepDamaged(const char* name, const char* what, const Error& problem, const char* fallback) {
  KeptAside kept = keepAside({.path = files_.pathOf(name),
                              .what = what,
                              .logTag = "[授权]",
                              .problem = fmt::format("{} {} 已损坏: {}", what, name, problem),
                              .fallback = fallback},
                             clock_->now());
  notices_.push_back(std::move(kept.notice));
}

namespace {

// The file through its decoder; none when it is missing, empty or of another version.
template <class T>
Result<std::optional<T>> readRecord(const SignInFiles& files, const char* name, Result<T> (*decode)(const json&)) {
  auto j = files.read(name);
  if (!j) return fail(j.error());
  if (!*j) return std::optional<T>();
  auto record = decode(**j);
  if (!record) return fail(record.error());
  return std::optional<T>(std::move(*record));
}

}  // namespace

// Only the constructor runs here; nothing else can see the fields yet.
void CloudSession::loadFiles() {
  if (auto user = readRecord(files_, kUserFile, &decodeUserFile); !user) {
    logf("[授权] 读本地用户缓存失败（按没有处理）: {}", user.error());
    keepDamaged(kUserFile, "登录用户记录", user.error(), "用到云端账号时请重新登录");
  } else if (*user && !(*user)->username.empty()) {
    cache_ = UserRecord{(*user)->userId, (*user)->username};
  }

  if (auto s = readRecord(files_, kSessionFile, &decodeSessionFile); !s) {
    logf("[授权] 读登录态失败: {}", s.error());
    keepDamaged(kSessionFile, "登录态", s.error(), "请重新登录云端账号");
  } else if (*s && !(*s)->cookies.empty()) {
    const StoredSession& stored = **s;
    const std::string server = trimAddress(stored.server);
    if (!server.empty() && server != serverURL_) {
      logf("[授权] 本地登录态属于 {}（当前 {}），已作废", server, serverURL_);
      (void)files_.clear(kSessionFile);
    } else {
      Session session{{}, {}, stored.username, server};
      Error broken;
      for (const auto& c : stored.cookies) {
        auto value = openSessionValue(*protector_, c.value);
        if (!value) broken = value.error();
        else session.cookies.push_back({c.name, *value});
      }
      auto token = openSessionValue(*protector_, stored.token);
      if (!token) broken = token.error();
      if (!broken.empty()) {
        // Left on disk: the next save or sign-out replaces it.
        logf("[授权] 读登录态失败: {}", broken);
      } else {
        session.token = *token;
        client_->SetCookies(session.cookies);
        client_->SetToken(session.token);
        if (session.token.empty()) {
          logf("[授权] 已登录: {}（旧版登录态无 token，启动后将尝试静默重登换取）", session.username);
        } else {
          logf("[授权] 已登录: {}", session.username);
        }
        session_ = std::move(session);
      }
    }
  }

  if (auto l = readRecord(files_, kLoginFile, &decodeLoginFile); !l) {
    logf("[授权] 读记住的密码失败（按没记住处理）: {}", l.error());
    keepDamaged(kLoginFile, "记住的密码", l.error(), "需要时请重新输入密码");
  } else if (*l && !(*l)->username.empty()) {
    auto password = unprotectSecret(*protector_, (*l)->secret);
    if (!password) {
      logf("[授权] {}（按没记住处理）", password.error());
    } else {
      cred_ = LoginCred{trimAddress((*l)->server), (*l)->username, *password};
      logf("[授权] 已记住登录: {}@{}", cred_->username, cred_->server);
    }
  }

  if (auto last = readRecord(files_, kLastFile, &decodeLastFile); !last) {
    logf("[授权] 读上次登录账号失败（按没有处理）: {}", last.error());
    keepDamaged(kLastFile, "上次登录的用户名", last.error(), "登录框不再预填用户名");
  } else if (*last && !(*last)->username.empty()) {
    last_ = LastLogin{trimAddress((*last)->server), (*last)->username};
  }
}

// ---- Reading ----

std::shared_ptr<CloudClient> CloudSession::client() {
  std::lock_guard lk(mu_);
  return client_;
}

SignInStatus CloudSession::Status() {
  std::lock_guard lk(mu_);
  SignInStatus s;
  s.loggedIn = session_.has_value();
  if (session_) s.username = session_->username;
  if (s.username.empty() && cache_) s.username = cache_->username;
  if (cred_) s.savedUsername = cred_->username;
  if (last_ && last_->server == serverURL_) s.lastUsername = last_->username;
  s.offline = offline_;
  s.serverUrl = serverURL_;
  return s;
}

std::string CloudSession::ServerURL() {
  std::lock_guard lk(mu_);
  return serverURL_;
}

std::string CloudSession::Token() { return client()->Token(); }

int64_t CloudSession::CloudUserID() {
  std::lock_guard lk(mu_);
  return session_ && cache_ ? cache_->userId : 0;
}

void CloudSession::SetOnChange(std::function<void(const SignInStatus&)> listener) {
  std::lock_guard lk(mu_);
  onChange_ = std::move(listener);
}

// ---- Sign-in and sign-out ----

Result<void> CloudSession::Login(const std::string& username, const std::string& password, bool remember) {
  const SignInStatus before = Status();
  User user;
  {
    // A refresh under way was sent with the old token: it finishes before this sign-in
    // begins, so its refusal cannot end the new session.
    std::lock_guard refreshing(refreshMu_);
    auto c = client();
    beginSignIn();
    auto signedInUser = c->Login(username, password);
    if (!signedInUser) return fail(signedInUser.error());
    user = std::move(*signedInUser);
    saveSession(c, user.Username);
    setCred(username, password, remember);
    takeUser(user);
  }
  logf("[授权] 登录成功: {}（记住密码={}）", user.Username, remember);
  (void)loggedRefresh("登录后", before);
  return {};
}

Result<void> CloudSession::Logout() {
  const SignInStatus before = Status();
  {
    // With the refresh lock: a refresh under way (the package runner's re-login after a
    // refusal, say) finishes first, and none can sign in again with the password being
    // forgotten here.
    std::lock_guard refreshing(refreshMu_);
    if (auto r = client()->Logout(); !r) logf("[授权] 服务端退出失败（本地照常退出）: {}", r.error());
    dropSession();
    dropCred();
    forgetUser("退出登录");
  }
  logf("[授权] 已退出登录");
  (void)loggedRefresh("退出登录后", before);
  return {};
}

Result<void> CloudSession::SetServerURL(const std::string& address) {
  const std::string url = trimAddress(address);
  if (url.empty()) return fail("服务器地址不能为空");
  if (!url.starts_with("http://") && !url.starts_with("https://")) return fail("服务器地址需以 http:// 或 https:// 开头");
  const SignInStatus before = Status();
  {
    // With the refresh lock: a refresh under way finishes on the old client first, and none
    // starts until the old sign-in is gone.
    std::lock_guard refreshing(refreshMu_);
    bool changed = false;
    {
      std::lock_guard lk(mu_);
      if (url != serverURL_) {
        serverURL_ = url;
        client_ = std::make_shared<CloudClient>(url, clientOptions_);
        changed = true;
      }
    }
    if (changed) {
      dropSession();
      dropCred();
      forgetUser("换服务器");
      logf("[授权] 服务器地址已改为 {}（旧登录态已作废）", url);
    } else {
      logf("[授权] 服务器地址未变（{}）", url);
    }
  }
  if (auto r = UpdateApp(files_.dir(), [&](AppConfig& c) { c.ServerURL = url; }); !r) {
    return failWrap("保存服务器地址失败", r.error());
  }
  if (std::getenv("VN_SERVER_URL")) logf("[授权] ⚠️ 环境变量 VN_SERVER_URL 已设置，下次启动会覆盖这里");
  (void)loggedRefresh("换服务器后", before);
  return {};
}

// ---- Fields and their files ----

bool CloudSession::saveSession(const std::shared_ptr<CloudClient>& c, const std::string& username) {
  Session session{c->Cookies(), c->Token(), username, c->Base()};
  {
    std::lock_guard lk(mu_);
    if (client_ != c) return false;  // the server changed meanwhile: this sign-in belongs to no one
    session_ = std::move(session);
    ++sessionGen_;
  }
  persistSession();
  return true;
}

void CloudSession::persistSession() {
  std::lock_guard writing(sessionFileMu_);
  std::optional<Session> session;
  {
    std::lock_guard lk(mu_);
    session = session_;
  }
  if (!session) {
    if (auto r = files_.clear(kSessionFile); !r) logf("[授权] 清登录态失败: {}", r.error());
    return;
  }
  ordered_json cookies = ordered_json::array();
  Error broken;
  for (const auto& kv : session->cookies) {
    auto value = protectSessionValue(*protector_, kv.value);
    if (!value) broken = value.error();
    else cookies.push_back({{"name", kv.name}, {"value", *value}});
  }
  auto token = protectSessionValue(*protector_, session->token);
  if (!token) broken = token.error();
  Result<void> written = broken.empty() ? files_.write(kSessionFile, {{"cookies", cookies},
                                                                      {"token", *token},
                                                                      {"username", session->username},
                                                                      {"server", session->server},
                                                                      {"saved_at", rfc3339Local(clock_->now())}})
                                        : Result<void>(fail(broken));
  if (!written) logf("[授权] 写登录态失败（本次仍可继续）: {}", written.error());
}

void CloudSession::takeUser(const User& user) {
  UserRecord record{user.ID, user.Username};
  {
    std::lock_guard lk(mu_);
    cache_ = record;
    offline_ = false;
  }
  writeUserRecord(record);
  recordLast(user.Username);
}

void CloudSession::writeUserRecord(const UserRecord& record) {
  auto r = files_.write(kUserFile, {{"user_id", record.userId},
                                    {"username", record.username},
                                    {"updated_at", rfc3339Local(clock_->now())}});
  if (!r) logf("[授权] 写用户状态缓存失败: {}", r.error());
}

void CloudSession::setCred(const std::string& username, const std::string& password, bool remember) {
  if (!remember) {
    dropCred();
    return;
  }
  auto secret = protectSecret(*protector_, password);
  if (!secret) {
    logf("[授权] 记住密码失败（下次要手动登录）: {}", secret.error());
    return;
  }
  std::string server;
  {
    std::lock_guard lk(mu_);
    server = serverURL_;
    cred_ = LoginCred{server, username, password};
  }
  auto r = files_.write(kLoginFile, {{"server", server}, {"username", username}, {"secret", *secret}});
  if (!r) logf("[授权] 写记住的密码失败: {}", r.error());
}

void CloudSession::beginSignIn() {
  std::lock_guard lk(mu_);
  ++sessionGen_;
}

uint64_t CloudSession::sessionGeneration() {
  std::lock_guard lk(mu_);
  return sessionGen_;
}

// Under mu_: the token goes with the session in one step, so a sign-in that starts after
// this never has its new token emptied by it.
void CloudSession::dropSessionLocked() {
  session_.reset();
  ++sessionGen_;
  client_->SetToken("");
}

void CloudSession::dropSession() {
  {
    std::lock_guard lk(mu_);
    dropSessionLocked();
  }
  persistSession();
}

bool CloudSession::dropSessionIf(uint64_t generation) {
  {
    std::lock_guard lk(mu_);
    if (generation != sessionGen_) return false;
    dropSessionLocked();
  }
  persistSession();
  return true;
}

void CloudSession::dropCred() {
  bool had = false;
  {
    std::lock_guard lk(mu_);
    had = cred_.has_value();
    cred_.reset();
  }
  if (!had) return;
  if (auto r = files_.clear(kLoginFile); !r) logf("[授权] 清除记住的密码失败: {}", r.error());
}

void CloudSession::forgetUser(const std::string& reason) {
  bool had = false;
  {
    std::lock_guard lk(mu_);
    had = cache_.has_value();
    cache_.reset();
  }
  if (!had) return;
  if (auto r = files_.clear(kUserFile); !r) logf("[授权] 清本地用户缓存失败: {}", r.error());
  logf("[授权] 本地用户缓存已作废: {}", reason);
}

void CloudSession::recordLast(const std::string& username) {
  if (username.empty()) return;
  std::string server;
  {
    std::lock_guard lk(mu_);
    server = serverURL_;
    last_ = LastLogin{server, username};
  }
  auto r = files_.write(kLastFile, {{"server", server}, {"username", username}});
  if (!r) logf("[授权] 写上次登录账号失败（不影响登录）: {}", r.error());
}

void CloudSession::markOffline(const Error& e) {
  {
    std::lock_guard lk(mu_);
    offline_ = true;
  }
  logf("[授权] 连不上服务器，按离线处理: {}", e);
}

// ---- Signed-in calls ----

Result<CloudSession::SignedInCall> CloudSession::cloudStart() {
  std::lock_guard lk(mu_);
  if (!session_) return fail(errNotLoggedIn());
  const int64_t id = cache_ ? cache_->userId : 0;
  if (id == 0) {
    return fail(Error::withCause("用户 ID 未知，请重新登录（" + errNotLoggedIn().message() + "）", errNotLoggedIn()));
  }
  return SignedInCall{client_, id, sessionGen_};
}

void CloudSession::cloudNote(const Error& e, const SignedInCall& call) {
  if (!isAuthErr(e)) return;
  // A refusal of the session the call was made with; a sign-in made since is not touched.
  if (isSessionRevoked(e)) {
    if (!dropSessionIf(call.session)) return;
    logf("[同步] 登录会话已被管理员强制下线，清登录态与记住的密码: {}", e);
    dropCred();
  } else {
    if (!dropSessionIf(call.session)) return;
    logf("[同步] 会话已失效，清登录态: {}", e);
  }
}

template <class F>
auto CloudSession::signedIn(F&& call) -> decltype(call(std::declval<const SignedInCall&>())) {
  auto start = cloudStart();
  if (!start) return fail(start.error());
  auto r = call(*start);
  if (!r) cloudNote(r.error(), *start);
  return r;
}

Result<CloudAccountList> CloudSession::CloudListAccountsInfo() {
  return signedIn([](const SignedInCall& c) { return c.client->ListAccountsInfo(c.userId); });
}

Result<void> CloudSession::CloudCreateAccount(const CloudAccount& account) {
  return signedIn([&](const SignedInCall& c) { return c.client->CreateAccount(c.userId, account); });
}

Result<void> CloudSession::CloudUpdateAccount(const std::string& id, const json& patch) {
  return signedIn([&](const SignedInCall& c) { return c.client->UpdateAccount(id, patch); });
}

Result<void> CloudSession::CloudDeleteAccount(const std::string& id) {
  return signedIn([&](const SignedInCall& c) { return c.client->DeleteAccount(id); });
}

Result<std::vector<Package>> CloudSession::CloudListPackages() {
  return signedIn([](const SignedInCall& c) { return c.client->ListPackages(); });
}

Result<void> CloudSession::CloudDownloadPackage(const std::string& url, const std::string& destination,
                                                std::stop_token cancel) {
  return signedIn([&](const SignedInCall& c) { return c.client->DownloadPackage(url, destination, cancel); });
}

}  // namespace vn::cloud
