#pragma once
// One running copy per data directory. The first copy holds a lock file named by the
// identity and listens on a local socket of the same name; a later copy finds the lock
// taken, hands its working directory and arguments to the first copy and ends.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "base/error.h"

namespace vn::app {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(const QString& identity, QObject* parent = nullptr);
  ~SingleInstance() override;

  enum class Role { First, Later };
  // First: this copy holds the lock and listens for later ones. Later: the running copy has
  // been told about this launch (or could not be reached); this copy should end.
  Result<Role> claim(const QString& workingDir, const QStringList& args);

 signals:
  void secondLaunch(const QString& workingDir, const QStringList& args);

 private:
  Result<void> listen();
  void notifyFirst(const QString& workingDir, const QStringList& args);
  void accept();

  QString identity_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
};

}  // namespace vn::app
