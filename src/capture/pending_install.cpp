// Pending profile installs: a capture profile becomes the account's own profile once no
// browser holds it any more. Every path that ends a browser of the account tries again.
#include "capture/pending_install.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/time.h"
#include "chrome/manager.h"
#include "chrome/utf8_path.h"
#include "chrome/profile_release.h"
#include "capture/capture.h"
#include "base/task.h"

#ifndef _WIN32
#include "base/os_error.h"
#endif

namespace vn::capture {

namespace {

namespace fs = std::filesystem;

// Windows may keep a folder locked for a moment after its browser ended.
constexpr int kMoveAttempts = 10;
constexpr auto kMovePause = std::chrono::milliseconds(500);

std::string renameError(const fs::path& from, const fs::path& to, const std::error_code& ec) {
#ifdef _WIN32
  std::string reason = ec.message();
#else
  std::string reason = errnoText(ec.value());
#endif
  return fmt::format("rename {} {}: {}", chrome::pathToUtf8(from), chrome::pathToUtf8(to), reason);
}

}  // namespace

void Capture::addPending(PendingInstall p) {
  std::lock_guard lk(mu_);
  std::string key = p.SrcProfileDir;
  pending_[std::move(key)] = std::move(p);
}

void Capture::clearPending(const std::string& srcProfileDir) {
  std::lock_guard lk(mu_);
  pending_.erase(srcProfileDir);
}

std::vector<PendingInstall> Capture::pendingInstalls() const {
  std::lock_guard lk(mu_);
  std::vector<PendingInstall> out;
  out.reserve(pending_.size());
  for (const auto& [src, p] : pending_) out.push_back(p);
  return out;
}

void Capture::tryInstallPendingForAccount(const std::string& id) {
  std::vector<PendingInstall> mine;
  {
    std::lock_guard lk(mu_);
    for (const auto& [src, p] : pending_) {
      if (p.AccountID == id) mine.push_back(p);
    }
  }
  for (const auto& p : mine) tryInstallPending(p);
}

void Capture::tryInstallAllPending() {
  for (const auto& p : pendingInstalls()) tryInstallPending(p);
}

void Capture::browserEnded(const std::string& id) {
  {
    std::lock_guard lk(mu_);
    if (std::none_of(pending_.begin(), pending_.end(), [&](const auto& e) { return e.second.AccountID == id; })) return;
  }
  runTask("归档", [self = shared_from_this(), id] { self->tryInstallPendingForAccount(id); });
}

void Capture::allStopped() { tryInstallAllPending(); }

void Capture::accountRemoved(const account::Account& account) {
  std::lock_guard lk(mu_);
  std::erase_if(pending_, [&](const auto& e) { return e.second.AccountID == account.ID; });
}

void Capture::tryInstallPending(const PendingInstall& p) {
  std::lock_guard serial(installMu_);
  {
    // An attempt that ran while this one waited may have done the move already.
    std::lock_guard lk(mu_);
    if (!pending_.contains(p.SrcProfileDir)) return;
  }
  auto usedByBrowser = [&](const std::string& dir) {
    for (const auto& instance : browsers_.List()) {
      if (instance->ProfileDir == dir) return true;
    }
    return false;
  };
  // The capture browser, or the adopted instance running on it, still holds the profile.
  if (usedByBrowser(p.SrcProfileDir)) return;
  const std::string srcText = browsers_.ProfilePathIn(p.Kind, p.SrcProfileDir);
  const std::string dstText = browsers_.ProfilePathIn(p.Kind, p.DstProfileDir);
  if (usedByBrowser(p.DstProfileDir)) return;
  if (!chrome::waitProfileReleased(srcText, p.browser, chrome::kProfileReleaseWait) ||
      !chrome::waitProfileReleased(dstText, nullptr, chrome::kProfileReleaseWait)) {
    logf("[采集] 浏览器尚未完全退出，profile 本次不归档（账号 {}，下次再试）", p.AccountID);
    return;
  }

  const fs::path src = chrome::pathFromUtf8(srcText);
  const fs::path dst = chrome::pathFromUtf8(dstText);
  std::error_code ec;
  if (!fs::exists(src, ec)) {
    logf("[采集] 采集 profile 已不在，跳过归档（账号 {} 已保存，不影响使用）", p.AccountID);
    clearPending(p.SrcProfileDir);
    return;
  }
  if (fs::exists(dst, ec)) {
    // The uid was used before: its old login state must not pass to this account.
    fs::path aside = dst;
    aside += ".old-" + formatLocal(clock_.now(), "%Y%m%d-%H%M%S");
    if (fs::rename(dst, aside, ec); ec) {
      logf("[采集] 旧 profile 挪不动（{}），本次不归档", renameError(dst, aside, ec));
      return;
    }
    logf("[采集] 旧 profile 已保留为 {}（账号 ID 被复用，避免新账号继承旧登录态）", chrome::pathToUtf8(aside.filename()));
  }
  for (int attempt = 1; attempt <= kMoveAttempts; ++attempt) {
    if (fs::rename(src, dst, ec); !ec) {
      logf("[采集] profile 已归档到 {}（账号 {}）", dstText, p.AccountID);
      clearPending(p.SrcProfileDir);
      return;
    }
    if (attempt < kMoveAttempts) std::this_thread::sleep_for(kMovePause);
  }
  logf("[采集] profile 归档失败，暂存在 {}（账号 {} 已保存，不影响使用）", srcText, p.AccountID);
}

}  // namespace vn::capture
