#pragma once
// The one object the page reaches through QWebChannel. The page's shim calls call() with its
// own call id; the operation runs on a worker thread and the answer comes back through the
// replied signal, which is always emitted on the GUI thread (QWebChannel delivers signals
// from there). Events reach the page through eventSent, sendable from any thread.
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <string>

#include "app/operation_table.h"

namespace vn::app {

class BridgeObject : public QObject {
  Q_OBJECT

 public:
  explicit BridgeObject(const OperationTable& operations, QObject* parent = nullptr);
  ~BridgeObject() override;

  // Queues the event for the page; safe from any thread.
  void sendEvent(const std::string& name, const Json& payload);

  Q_INVOKABLE void call(const QString& callId, const QString& name, const QString& argsJson);

 signals:
  // ok: resultJson is the operation's JSON result; otherwise it is the error text.
  void replied(const QString& callId, bool ok, const QString& resultJson);
  // payloadJson is empty for events without a payload.
  void eventSent(const QString& name, const QString& payloadJson);

 private:
  const OperationTable& operations_;
  QThreadPool pool_;
};

}  // namespace vn::app
