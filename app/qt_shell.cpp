#include "app/qt_shell.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace vn::app {

QtShell::QtShell(MainWindow& window) : window_(&window) {}

void QtShell::detach() {
  std::lock_guard lk(mu_);
  window_ = nullptr;
}

void QtShell::onWindowThread(std::function<void(MainWindow&)> work) {
  MainWindow* w = nullptr;
  {
    std::lock_guard lk(mu_);
    w = window_;
  }
  if (!w) return;
  // On the window's thread detach() cannot run meanwhile; the work may call back into the
  // shell, so the lock is not held for it. Queued work is dropped with the window.
  if (QThread::currentThread() == w->thread()) {
    work(*w);
    return;
  }
  QMetaObject::invokeMethod(w, [w, work = std::move(work)] { work(*w); }, Qt::QueuedConnection);
}

void QtShell::emitEvent(const std::string& name, const Json& payload) {
  std::lock_guard lk(mu_);
  if (window_) window_->bridge().sendEvent(name, payload);
}

void QtShell::showWindow() {
  onWindowThread([](MainWindow& w) { w.bringToFront(); });
}

void QtShell::hideWindow(std::function<void(bool hidden)> done) {
  onWindowThread([done = std::move(done)](MainWindow& w) {
    bool hidden = w.putAway();
    if (done) done(hidden);
  });
}

void QtShell::setDarkTheme(bool dark) {
  onWindowThread([dark](MainWindow& w) { w.applyTheme(dark); });
}

void QtShell::quit() {
  onWindowThread([](MainWindow& w) {
    w.close();
    QCoreApplication::quit();
  });
}

void QtShell::runTray(TrayHandlers handlers) {
  onWindowThread([handlers = std::move(handlers)](MainWindow& w) mutable { w.startTray(std::move(handlers)); });
}

void QtShell::quitTray() {
  onWindowThread([](MainWindow& w) { w.stopTray(); });
}

void QtShell::showTrayMessage(const std::string& title, const std::string& text) {
  onWindowThread([title, text](MainWindow& w) { w.showTrayMessage(title, text); });
}

}  // namespace vn::app
