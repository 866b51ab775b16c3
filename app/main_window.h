#pragma once
// The main window: a web view showing the embedded user interface, with the bridge object
// published to it over QWebChannel and the page-side shim installed before the page's own
// scripts run.
#include <QMainWindow>
#include <QString>
#include <QWebEnginePage>

#include <memory>

#include "app/bridge_object.h"
#include "app/shell.h"
#include "app/title_bar.h"

class QWebEngineProfile;
class QWebEngineView;

namespace vn::app {

class App;
class TrayIcon;

struct WindowConfig {
  QString title = QStringLiteral("Vornel");
  QSize size{1100, 720};
  QSize minimumSize{900, 560};
  // The page background; nearly transparent, so the window colour below shows through.
  QColor pageBackground{240, 244, 248, 1};
  QColor windowBackground{240, 244, 248};
  QUrl content{QStringLiteral("qrc:/frontend/index.html")};
  TitleBarColors lightTitleBar{false, QColor(0xF0, 0xF4, 0xF8), QColor(0x0F, 0x17, 0x2A), QColor(0xF0, 0xF4, 0xF8)};
  TitleBarColors darkTitleBar{true, QColor(0x0F, 0x17, 0x2A), QColor(0xF8, 0xFA, 0xFC), QColor(0x0F, 0x17, 0x2A)};
};

// Keeps the page on the program's own content: the bridge is for our page only.
class ShellPage : public QWebEnginePage {
  Q_OBJECT

 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow(App& app, const QString& dataDir, const WindowConfig& config = {});
  ~MainWindow() override;

  BridgeObject& bridge() { return *bridge_; }
  void loadPage();
  // Shows the window (also when hidden or minimised) and raises it.
  void bringToFront();
  // Hides the window when the notification-area icon can bring it back (true), else
  // minimises it (false).
  bool putAway();
  // Window colours and title bar of the dark or the light theme.
  void applyTheme(bool dark);
  void startTray(TrayHandlers handlers);
  void stopTray();
  // Nothing while the icon is not up.
  void showTrayMessage(const std::string& title, const std::string& text);

 protected:
  // The bridge object decides whether a close ends the program or only asks the page.
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void installBridgeScript();

  App& app_;
  WindowConfig config_;
  // Destroyed in reverse order: the page before its profile, the bridge after the channel.
  std::unique_ptr<BridgeObject> bridge_;
  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<ShellPage> page_;
  QWebEngineView* view_ = nullptr;
  std::unique_ptr<TrayIcon> tray_;
};

}  // namespace vn::app
