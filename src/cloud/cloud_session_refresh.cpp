// Keeping the sign-in alive: the background loop, the refresh with its automatic sign-in, and
// the upgrade of a session saved without a token.
#include "base/last_catch.h"
#include "base/log.h"
#include "cloud/api_error.h"
#include "cloud/cloud_session.h"

namespace vn::cloud {

void CloudSession::Start() {
  std::lock_guard lk(mu_);
  if (loop_.joinable()) return;
  loop_ = std::jthread([this](std::stop_token st) { loop(st); });
}

// Waits for a refresh under way, so it can last as long as that refresh's network calls. It must
// not be called from the listener on the loop's thread, which would then join itself.
void CloudSession::Stop() {
  std::call_once(stopOnce_, [this] {
    std::jthread loop;
    {
      std::lock_guard lk(mu_);
      // The thread is moved out so that join runs without mu_: the loop takes mu_ in every
      // refresh, and joining while holding it would deadlock.
      loop = std::move(loop_);
    }
    if (loop.joinable()) {
      loop.request_stop();
      loop.join();
    }
  });
}

void CloudSession::loop(std::stop_token st) {
  guarded("登录刷新", [&] {
    upgradeSessionToken();
    (void)loggedRefresh("启动");
  });
  while (clock_->sleepFor(kRefreshInterval, st)) guarded("登录刷新", [&] { (void)loggedRefresh("心跳"); });
}

void CloudSession::upgradeSessionToken() {
  std::lock_guard refreshing(refreshMu_);
  std::shared_ptr<CloudClient> c;
  std::string server;
  {
    std::lock_guard lk(mu_);
    // Needs a session without a token and a remembered password for the current server. If signing
    // in fails, the old session stays and the refresh that follows tests it.
    if (!session_ || !session_->token.empty() || !cred_ || cred_->server != serverURL_) return;
    c = client_;
    server = serverURL_;
  }
  logf("[授权] 旧版登录态（无 token），静默重登换取");
  (void)autoLogin(c, server);
}

Result<void> CloudSession::Refresh() {
  std::lock_guard refreshing(refreshMu_);
  return refreshLocked();
}

Result<void> CloudSession::refreshLocked() {
  std::shared_ptr<CloudClient> c;
  std::string server;
  bool signedIn = false;
  uint64_t generation = 0;
  {
    std::lock_guard lk(mu_);
    c = client_;
    server = serverURL_;
    signedIn = session_.has_value();
    generation = sessionGen_;
  }
  if (!signedIn) {
    auto [gotSession, err] = autoLogin(c, server);
    if (!gotSession) {
      if (!err.empty() && !isCredErr(err)) markOffline(err);
      return {};
    }
    generation = sessionGeneration();
  }
  auto me = c->Me();
  if (!me && isAuthErr(me.error())) {
    // Only the session this check was made with ends; one that replaced it meanwhile stays.
    if (isSessionRevoked(me.error())) {
      logf("[授权] 登录会话已被管理员强制下线，等待重新登录: {}", me.error());
      if (dropSessionIf(generation)) dropCred();
      return {};
    }
    logf("[授权] 会话已失效，尝试自动重登: {}", me.error());
    dropSessionIf(generation);
    if (!autoLogin(c, server).first) return {};
    generation = sessionGeneration();
    me = c->Me();
  }
  if (!me) {
    if (!isAuthErr(me.error())) {
      markOffline(me.error());
      return fail(me.error());
    }
    if (dropSessionIf(generation) && isSessionRevoked(me.error())) dropCred();
    return {};
  }
  std::optional<UserRecord> record;
  {
    std::lock_guard lk(mu_);
    offline_ = false;
    record = cache_;
  }
  if (record) writeUserRecord(*record);
  return {};
}

std::pair<bool, Error> CloudSession::autoLogin(const std::shared_ptr<CloudClient>& c, const std::string& server) {
  std::optional<LoginCred> cred;
  {
    std::lock_guard lk(mu_);
    cred = cred_;
  }
  if (!cred || cred->username.empty() || cred->password.empty()) return {false, {}};
  if (cred->server != server) {
    logf("[授权] 记住的登录属于 {}（当前 {}），不自动登录", cred->server, server);
    return {false, {}};
  }
  beginSignIn();
  auto user = c->Login(cred->username, cred->password);
  if (!user) {
    if (isCredErr(user.error())) {
      dropCred();
      logf("[授权] 自动登录失败，已清除记住的密码: {}", user.error());
    } else {
      logf("[授权] 自动登录失败（下次刷新再试）: {}", user.error());
    }
    return {false, user.error()};
  }
  if (!saveSession(c, user->Username)) return {false, {}};
  takeUser(*user);
  logf("[授权] 自动登录成功: {}", user->Username);
  return {true, {}};
}

Result<void> CloudSession::loggedRefresh(const std::string& tag, const SignInStatus& before) {
  auto r = Refresh();
  reportRefresh(tag, before, r);
  return r;
}

// The status before is taken once the refresh may run: a sign-in it waited for is no change it
// found.
Result<void> CloudSession::loggedRefresh(const std::string& tag) {
  std::unique_lock refreshing(refreshMu_);
  const SignInStatus before = Status();
  auto r = refreshLocked();
  refreshing.unlock();
  reportRefresh(tag, before, r);
  return r;
}

void CloudSession::reportRefresh(const std::string& tag, const SignInStatus& before, const Result<void>& r) {
  const SignInStatus after = Status();
  if (!r) {
    logf("[授权] {}刷新失败: {}", tag, r.error());
  } else if (after.loggedIn) {
    logf("[授权] {}刷新成功: {}", tag, after.username);
  } else {
    logf("[授权] {}未登录，跳过联网刷新", tag);
  }
  std::function<void(const SignInStatus&)> listener;
  {
    std::lock_guard lk(mu_);
    listener = onChange_;
  }
  if (listener && statusChanged(before, after)) listener(after);
}

}  // namespace vn::cloud
