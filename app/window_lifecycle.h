#pragma once
// The main window's life: a close asks the page first, the window hides in the notification
// area (or is minimised where the desktop has none), comes back through the icon, its menu or
// a second launch, and the program ends only when the user confirmed quitting. No Qt here.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/shell.h"

namespace vn::app {

// How long quitting waits for the icon to go away before it ends the program anyway.
inline constexpr std::chrono::milliseconds kTrayStopWait{800};

class WindowLifecycle {
 public:
  WindowLifecycle() = default;
  // Waits for a quit that the icon's menu started (quitTask_ is the last member).
  ~WindowLifecycle() = default;
  WindowLifecycle(const WindowLifecycle&) = delete;
  WindowLifecycle& operator=(const WindowLifecycle&) = delete;

  // The shell to work on; nothing shows, hides or quits before this.
  void attach(std::shared_ptr<Shell> shell);
  // Told, before quitting, that the user quit ("退出程序", the icon's "退出"), not a signal.
  void onUserQuit(std::function<void()> hook);
  // The page has loaded: closing now asks the user, and the icon starts.
  void pageReady();

  // The shell's before-close hook; true keeps the window open.
  bool beforeClose();
  void hideToTray(const std::string& reason);
  void showMainWindow();
  // The user brought a minimised window back without our help (taskbar, window manager).
  void windowRestored();
  // The window was minimised, by the user or by hiding where there is no notification area.
  void windowMinimized();

  // Told (on the caller's thread, outside any lock) whenever the window goes out of sight or
  // comes back; the page hears it as "windowVisibility" {shown}. Set once, before the shell
  // is attached.
  void onVisibilityChanged(std::function<void(bool shown)> observer) { visibilityObserver_ = std::move(observer); }
  // Shown, neither hidden in the tray nor minimised.
  bool shown() const { return shown_.load(); }

  // ---- Bound operations ----
  void MinimizeToTray();
  void QuitApp();
  void SetWindowTheme(bool dark);

  // An outside request to end the program (SIGTERM, SIGINT, SIGHUP, by name) ends it as "退出"
  // does. It arrives on the shell's thread, so quitting runs on a task of its own; once the
  // program is quitting, further requests change nothing.
  void quitOnSignal(const std::string& signalName);

  // Starts the icon once.
  void startTray();
  // Takes the icon down and waits for it at most kTrayStopWait.
  void stopTray();

  bool hidden() const { return hidden_.load(); }
  bool quitting() const { return quitting_.load(); }

 private:
  std::shared_ptr<Shell> shell() const;
  void setShown(bool shown);
  void trayExited();
  // Takes the icon down, logs "[app] 退出（<reason>）" and ends the shell.
  void quit(const std::string& reason);
  // quit() for requests that arrive on the shell's thread (the icon's menu item, a signal),
  // which quitting must not hold up; once only.
  void quitOnTask(std::function<void()> quitting);

  // quit() after telling the user-quit hook.
  void quitByUser();

  mutable std::mutex shellMu_;  // guards shell_ and userQuit_
  std::shared_ptr<Shell> shell_;
  std::function<void()> userQuit_;

  std::atomic<bool> quitting_{false};
  std::atomic<bool> hidden_{false};
  std::atomic<bool> shown_{true};
  std::function<void(bool)> visibilityObserver_;
  std::atomic<bool> uiReady_{false};
  std::atomic<bool> trayStarted_{false};
  std::once_flag trayOnce_;
  std::once_flag trayQuitOnce_;
  std::once_flag trayExitOnce_;

  std::mutex trayExitMu_;
  std::condition_variable trayExitCv_;
  bool trayExit_ = false;  // guarded by trayExitMu_

  std::mutex quitTaskMu_;
  std::jthread quitTask_;  // guarded by quitTaskMu_; last, so it ends before the rest goes
};

}  // namespace vn::app
