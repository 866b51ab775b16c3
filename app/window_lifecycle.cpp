#include "app/window_lifecycle.h"

#include "base/last_catch.h"
#include "base/log.h"

namespace vn::app {

void WindowLifecycle::attach(std::shared_ptr<Shell> shell) {
  std::lock_guard lk(shellMu_);
  shell_ = std::move(shell);
}

std::shared_ptr<Shell> WindowLifecycle::shell() const {
  // Callers get their own shared_ptr, so the lock is not held while they use the shell.
  std::lock_guard lk(shellMu_);
  return shell_;
}

void WindowLifecycle::pageReady() {
  uiReady_.store(true);
  startTray();
}

bool WindowLifecycle::beforeClose() {
  if (quitting_.load() || !uiReady_.load()) return false;
  if (auto s = shell()) s->emitEvent("vn:close-requested", nullptr);
  return true;
}

void WindowLifecycle::hideToTray(const std::string& reason) {
  auto s = shell();
  if (!s) return;
  if (hidden_.exchange(true)) return;
  setShown(false);
  s->hideWindow([reason](bool hidden) {
    if (hidden) {
      logf("[tray] 已收进托盘（{}）", reason);
    } else {
      // A hidden window with no icon to bring it back would leave a program nobody can reach.
      logf("[tray] 系统没有通知区域，已改为最小化窗口（{}）", reason);
    }
  });
}

void WindowLifecycle::showMainWindow() {
  auto s = shell();
  if (!s) return;
  hidden_.store(false);
  s->showWindow();
  s->emitEvent("vn:shown", nullptr);
  setShown(true);
}

void WindowLifecycle::windowRestored() {
  hidden_.store(false);
  setShown(true);
}

void WindowLifecycle::windowMinimized() { setShown(false); }

void WindowLifecycle::setShown(bool shown) {
  if (shown_.exchange(shown) == shown) return;
  if (visibilityObserver_) guarded("窗口可见性", [&] { visibilityObserver_(shown); });
  if (auto s = shell()) s->emitEvent("windowVisibility", Json{{"shown", shown}});
}

void WindowLifecycle::MinimizeToTray() {
  if (shell()) hideToTray("前端确认");
}

void WindowLifecycle::QuitApp() { quitByUser(); }

void WindowLifecycle::onUserQuit(std::function<void()> hook) {
  std::lock_guard lk(shellMu_);
  userQuit_ = std::move(hook);
}

void WindowLifecycle::quitByUser() {
  std::function<void()> hook;
  {
    std::lock_guard lk(shellMu_);
    hook = userQuit_;
  }
  if (hook && shell()) hook();
  quit("用户确认");
}

void WindowLifecycle::quit(const std::string& reason) {
  auto s = shell();
  if (!s) return;
  // Set first, so that beforeClose no longer holds the window open.
  quitting_.store(true);
  stopTray();
  logf("[app] 退出（{}）", reason);
  s->quit();
}

void WindowLifecycle::quitOnSignal(const std::string& signalName) {
  if (quitting_.load()) return;
  quitOnTask([this, reason = "收到 " + signalName] { quit(reason); });
}

void WindowLifecycle::SetWindowTheme(bool dark) {
  if (auto s = shell()) s->setDarkTheme(dark);
}

void WindowLifecycle::startTray() {
  std::call_once(trayOnce_, [this] {
    trayStarted_.store(true);
    auto s = shell();
    if (!s) {
      trayExited();
      return;
    }
    s->runTray(TrayHandlers{
        .ready = [] { logf("[tray] 托盘就绪"); },
        .showMain = [this] { showMainWindow(); },
        .quit = [this] { quitOnTask([this] { quitByUser(); }); },
        .exited =
            [this] {
              logf("[tray] 消息循环结束");
              trayExited();
            },
    });
  });
}

void WindowLifecycle::trayExited() {
  std::call_once(trayExitOnce_, [this] {
    {
      std::lock_guard lk(trayExitMu_);
      trayExit_ = true;
    }
    trayExitCv_.notify_all();
  });
}

void WindowLifecycle::stopTray() {
  if (!trayStarted_.load()) return;
  // Later callers skip the request but still wait below. An exit reported before the wait is not
  // lost, because trayExit_ stays true.
  std::call_once(trayQuitOnce_, [this] {
    if (auto s = shell()) s->quitTray();
  });
  std::unique_lock lk(trayExitMu_);
  if (!trayExitCv_.wait_for(lk, kTrayStopWait, [this] { return trayExit_; })) {
    logf("[tray] 等托盘收尾超时（{}ms），图标可能要鼠标划过才消失", kTrayStopWait.count());
  }
}

void WindowLifecycle::quitOnTask(std::function<void()> quitting) {
  std::lock_guard lk(quitTaskMu_);
  if (quitTask_.joinable()) return;
  quitTask_ = std::jthread([quitting = std::move(quitting)] { guarded("退出", quitting); });
}

}  // namespace vn::app
