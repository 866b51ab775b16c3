#include "app/desktop_shell.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLocale>

#include "app/app.h"
#include "app/main_window.h"
#include "app/qt_shell.h"
#include "app/quit_signals.h"
#include "app/single_instance.h"
#include "app/web_view_renderer.h"

namespace vn::app {

Result<void> runDesktopShell(int& argc, char** argv, App& app, const std::string& dataDir,
                             const std::string& instanceID) {
#ifndef _WIN32
  // The web view's renderer sandbox refuses to run as root.
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The page is Chinese throughout; its web view formats times and dates the same way (24-hour
  // "HH:MM" fields), whatever the system's language.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vn-desktop"));

  SingleInstance instance(QString::fromStdString(instanceID));
  auto role = instance.claim(QDir::currentPath(), QApplication::arguments().mid(1));
  if (!role) return fail(role.error());
  if (*role == SingleInstance::Role::Later) return {};
  chooseWebViewRenderer();
  // From here a SIGTERM, SIGINT or SIGHUP ends the program as the icon's "退出" does: every
  // account stopped, the quit logged. One that comes before the event loop runs waits for it.
  QuitSignals quitSignals([&app](const std::string& signalName) { app.lifecycle().quitOnSignal(signalName); });

  MainWindow window(app, QString::fromStdString(dataDir));
  auto shell = std::make_shared<QtShell>(window);
  QObject::connect(&instance, &SingleInstance::secondLaunch, &window,
                   [&app](const QString& workingDir, const QStringList&) { app.secondLaunch(workingDir.toStdString()); });
  QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [&app] { app.shutdown(); });

  app.startup(shell);
  window.show();
  window.loadPage();
  QApplication::exec();
  shell->detach();
  return {};
}

}  // namespace vn::app
