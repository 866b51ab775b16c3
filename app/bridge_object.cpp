#include "app/bridge_object.h"

#include <QMetaObject>

namespace vn::app {

namespace {

// Operations block (on browsers, the network, the disk); a handful may wait at once while
// the page keeps polling, so the pool is wider than the machine's cores.
constexpr int kMaxWorkers = 32;

QString toQString(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string dumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

BridgeObject::BridgeObject(const OperationTable& operations, QObject* parent)
    : QObject(parent), operations_(operations) {
  pool_.setMaxThreadCount(kMaxWorkers);
  pool_.setExpiryTimeout(30'000);
}

BridgeObject::~BridgeObject() {
  // Answers still in flight are dropped with the queued events of this object.
  pool_.clear();
  pool_.waitForDone();
}

void BridgeObject::sendEvent(const std::string& name, const Json& payload) {
  QString qName = toQString(name);
  QString qPayload = payload.is_null() ? QString() : toQString(dumpJson(payload));
  QMetaObject::invokeMethod(
      this, [this, qName, qPayload] { emit eventSent(qName, qPayload); }, Qt::QueuedConnection);
}

void BridgeObject::call(const QString& callId, const QString& name, const QString& argsJson) {
  pool_.start([this, callId, name = name.toStdString(), args = argsJson.toStdString()] {
    Result<Json> result = operations_.callFromPage(name, args);
    bool ok = result.has_value();
    QString text = toQString(ok ? dumpJson(*result) : result.error().message());
    QMetaObject::invokeMethod(
        this, [this, callId, ok, text] { emit replied(callId, ok, text); }, Qt::QueuedConnection);
  });
}

}  // namespace vn::app
