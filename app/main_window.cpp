#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QPalette>
#include <QSystemTrayIcon>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "app/app.h"
#include "app/app_icon.h"
#include "app/tray_icon.h"
#include "base/log.h"

namespace vn::app {

namespace {

// A missing resource gives an empty string and a log line, so the caller carries on without it.
QString readResource(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    logf("[app] 内置资源缺失: {}", path.toStdString());
    return {};
  }
  return QString::fromUtf8(f.readAll());
}

}  // namespace

bool ShellPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  const QString scheme = url.scheme();
  if (scheme == QLatin1String("qrc") || scheme == QLatin1String("data") || scheme == QLatin1String("about")) return true;
  logf("[app] 拒绝页面跳转: {}", url.toString().toStdString());
  return false;
}

// Null makes Qt drop the page's request for a new window.
QWebEnginePage* ShellPage::createWindow(WebWindowType) { return nullptr; }

void ShellPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                         const QString& source) {
  if (level != ErrorMessageLevel) return;
  logf("[app] 页面脚本错误: {}（{}:{}）", message.toStdString(), source.toStdString(), line);
}

MainWindow::MainWindow(App& app, const QString& dataDir, const WindowConfig& config)
    : app_(app), config_(config), bridge_(std::make_unique<BridgeObject>(app.operations())) {
  setWindowTitle(config_.title);
  setWindowIcon(appIcon());
  resize(config_.size);
  setMinimumSize(config_.minimumSize);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, config_.windowBackground);
  setPalette(pal);
  setAutoFillBackground(true);
  applyTitleBarColors(*this, config_.lightTitleBar);

  // The page's storage (its two local-storage keys) lives with the rest of the data, so
  // copies on different data directories never share it.
  profile_ = std::make_unique<QWebEngineProfile>(QStringLiteral("vn-desktop"));
  profile_->setPersistentStoragePath(dataDir + QStringLiteral("/desktop/webview"));
  profile_->setCachePath(dataDir + QStringLiteral("/desktop/webview/cache"));

  page_ = std::make_unique<ShellPage>(profile_.get());
  page_->setBackgroundColor(config_.pageBackground);
  auto* channel = new QWebChannel(page_.get());
  channel->registerObject(QStringLiteral("vnBridge"), bridge_.get());
  page_->setWebChannel(channel);
  installBridgeScript();

  view_ = new QWebEngineView(this);
  view_->setPage(page_.get());
  setCentralWidget(view_);

  connect(page_.get(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (ok) app_.domReady();
  });
}

MainWindow::~MainWindow() {
  tray_.reset();
  // As a child widget the view would otherwise be deleted by the base class destructor, after the
  // page_ member it shows is already gone.
  delete view_;
  view_ = nullptr;
}

void MainWindow::installBridgeScript() {
  QWebEngineScript script;
  script.setName(QStringLiteral("vn-bridge"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // The main world shares its globals with the page's own scripts; an isolated world would hide
  // them.
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  // The channel library comes first so that the shim can use it; the newline keeps the two
  // sources' lines apart.
  script.setSourceCode(readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QStringLiteral("\n") +
                       readResource(QStringLiteral(":/vn/vn_bridge.js")));
  page_->scripts().insert(script);
}

void MainWindow::loadPage() { page_->load(config_.content); }

void MainWindow::bringToFront() {
  // Clears just the minimised bit, so a window that was maximised and then minimised comes back
  // maximised.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

bool MainWindow::putAway() {
  // Availability is asked on each call, because a hidden window without a notification area could
  // not be brought back by the icon.
  if (tray_ && QSystemTrayIcon::isSystemTrayAvailable()) {
    hide();
    return true;
  }
  showMinimized();
  return false;
}

void MainWindow::applyTheme(bool dark) {
  const TitleBarColors& colors = dark ? config_.darkTitleBar : config_.lightTitleBar;
  // The page is nearly transparent: the window colour is what shows while it repaints.
  QPalette pal = palette();
  // With the default colours the light theme's two sources agree: caption 0xF0F4F8 is 240, 244,
  // 248, the same as windowBackground.
  pal.setColor(QPalette::Window, dark ? colors.caption : config_.windowBackground);
  pal.setColor(QPalette::WindowText, colors.text);
  setPalette(pal);
  applyTitleBarColors(*this, colors);
}

void MainWindow::startTray(TrayHandlers handlers) {
  if (tray_) return;
  tray_ = std::make_unique<TrayIcon>(std::move(handlers));
}

void MainWindow::stopTray() {
  if (!tray_) return;
  tray_->stop();
  tray_.reset();
}

void MainWindow::showTrayMessage(const std::string& title, const std::string& text) {
  if (tray_) tray_->showMessage(QString::fromStdString(title), QString::fromStdString(text));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // True means the close is refused and the window stays open.
  if (app_.lifecycle().beforeClose()) {
    event->ignore();
    return;
  }
  event->accept();
  QCoreApplication::quit();
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
    const bool minimized = windowState() & Qt::WindowMinimized;
    if (wasMinimized && !minimized) app_.lifecycle().windowRestored();
    if (!wasMinimized && minimized) app_.lifecycle().windowMinimized();
  }
  QMainWindow::changeEvent(event);
}

}  // namespace vn::app
