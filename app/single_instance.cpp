#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>

#include "base/log.h"

namespace vn::app {

namespace {

// The first copy may still be starting when a second one arrives; it gets this long to
// open its socket.
constexpr int kReachFirstMs = 5000;

}  // namespace

SingleInstance::SingleInstance(const QString& identity, QObject* parent)
    : QObject(parent),
      identity_(identity),
      lock_(std::make_unique<QLockFile>(QDir(QDir::tempPath()).filePath(identity + ".lock"))) {
  // Only a dead owner makes the lock stale, never its age: a copy may run for weeks.
  lock_->setStaleLockTime(0);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() {
  server_.close();
  if (lock_->isLocked()) lock_->unlock();
}

Result<SingleInstance::Role> SingleInstance::claim(const QString& workingDir, const QStringList& args) {
  if (lock_->tryLock(0)) {
    if (auto r = listen(); !r) return fail(r.error());
    return Role::First;
  }
  if (lock_->error() != QLockFile::LockFailedError) {
    return failf("单实例锁不可用: {}", QDir(QDir::tempPath()).filePath(identity_ + ".lock").toStdString());
  }
  notifyFirst(workingDir, args);
  return Role::Later;
}

Result<void> SingleInstance::listen() {
  // We hold the lock, so a socket of this name can only be left over from a copy that died.
  QLocalServer::removeServer(identity_);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(identity_)) return failf("单实例通道打不开: {}", server_.errorString().toStdString());
  return {};
}

void SingleInstance::notifyFirst(const QString& workingDir, const QStringList& args) {
  QJsonObject msg{{"cwd", workingDir}, {"args", QJsonArray::fromStringList(args)}};
  QByteArray bytes = QJsonDocument(msg).toJson(QJsonDocument::Compact);
  QDeadlineTimer deadline(kReachFirstMs);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(identity_);
    if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
      socket.write(bytes);
      socket.flush();
      socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
      socket.disconnectFromServer();
      if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
      return;
    }
    QThread::msleep(50);  // the first copy holds the lock but is not listening yet
  }
  logf("[vn-desktop] 已有一份程序在运行，但联系不上它（{}）", identity_.toStdString());
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] { buffer->append(socket->readAll()); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      socket->deleteLater();
      QJsonObject msg = QJsonDocument::fromJson(*buffer).object();
      QStringList args;
      for (const auto& a : msg.value("args").toArray()) args << a.toString();
      emit secondLaunch(msg.value("cwd").toString(), args);
    });
  }
}

}  // namespace vn::app
