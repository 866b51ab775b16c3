#include "app/tray_icon.h"

#include <QAction>
#include <QMenu>

#include "app/app_icon.h"

namespace vn::app {

namespace {

void call(const std::function<void()>& f) {
  if (f) f();
}

}  // namespace

TrayIcon::TrayIcon(TrayHandlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)), menu_(std::make_unique<QMenu>()) {
  menu_->setToolTipsVisible(true);
  QAction* show = menu_->addAction(QStringLiteral("显示主界面"));
  show->setToolTip(QStringLiteral("把Vornel窗口叫回来"));
  menu_->addSeparator();
  QAction* quit = menu_->addAction(QStringLiteral("退出"));
  quit->setToolTip(QStringLiteral("停止所有账号并退出程序"));
  connect(show, &QAction::triggered, this, [this] { call(handlers_.showMain); });
  connect(quit, &QAction::triggered, this, [this] { call(handlers_.quit); });

  icon_ = std::make_unique<QSystemTrayIcon>(appIcon());
  icon_->setToolTip(QStringLiteral("Vornel"));
  icon_->setContextMenu(menu_.get());  // a right click opens it
  connect(icon_.get(), &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
  icon_->show();
  // Runs inside the constructor, before the caller holds the finished object.
  call(handlers_.ready);
}

TrayIcon::~TrayIcon() { stop(); }

void TrayIcon::stop() {
  if (!icon_) return;
  icon_->hide();
  icon_.reset();
  // The icon goes first because it only borrows the menu.
  menu_.reset();
  // Moved out before the others are cleared, so exited still runs, as the last step.
  auto exited = std::move(handlers_.exited);
  handlers_ = {};
  call(exited);
}

void TrayIcon::showMessage(const QString& title, const QString& text) {
  if (icon_) icon_->showMessage(title, text, QSystemTrayIcon::Warning, kMessageShownMs);
}

void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) call(handlers_.showMain);
}

}  // namespace vn::app
