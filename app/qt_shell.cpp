#include "app/qt_shell.h"

#include <QMetaObject>

namespace vn::app {

QtShell::QtShell(MainWindow& window) : window_(&window) {}

void QtShell::detach() {
  std::lock_guard lk(mu_);
  window_ = nullptr;
}

void QtShell::emitEvent(const std::string& name, const Json& payload) {
  std::lock_guard lk(mu_);
  if (window_) window_->bridge().sendEvent(name, payload);
}

void QtShell::showWindow() {
  std::lock_guard lk(mu_);
  if (!window_) return;
  MainWindow* w = window_;
  QMetaObject::invokeMethod(w, [w] { w->bringToFront(); }, Qt::QueuedConnection);
}

}  // namespace vn::app
