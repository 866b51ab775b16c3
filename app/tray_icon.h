#pragma once
// The notification-area icon: the program's icon, the tooltip "Vornel" and a menu to bring
// the window back or quit. Lives on the GUI thread; reports through TrayHandlers.
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

#include "app/shell.h"

class QMenu;

namespace vn::app {

inline constexpr int kMessageShownMs = 10000;

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  // Shows the icon and calls handlers.ready.
  explicit TrayIcon(TrayHandlers handlers, QObject* parent = nullptr);
  // Removes the icon; handlers.exited is called once, here or in stop().
  ~TrayIcon() override;

  void stop();
  // A message from the icon, shown for kMessageShownMs (the desktop may shorten it).
  void showMessage(const QString& title, const QString& text);

 private:
  void onActivated(QSystemTrayIcon::ActivationReason reason);

  TrayHandlers handlers_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace vn::app
