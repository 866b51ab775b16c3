#pragma once
// The page's questions about the accounts' health journal:
//   HealthEvents(id, fromMs, toMs)  one account's events between two times, oldest first
//   HealthSummary(hours)            every account over the last hours (the cards' strips)
//   HealthTimeline(fromMs, toMs)    every account over a chosen window (the health view)
// A summary answers {from, to, now, accounts: [{id, label, name, onlineMs, closes: {kind: n},
// lastClose: {t, kind, reason} | null, spans: [[from, to], …], marks: [{t, kind, reason}, …]}]}.
#include <functional>
#include <memory>

#include "app/operation_table.h"
#include "base/error.h"
#include "desktop/desktop.h"

namespace vn::app {

// The components, or why there are none (the bridge's readiness check).
using DesktopAccess = std::function<Result<std::shared_ptr<desktop::Desktop>>()>;

void bindHealthOperations(OperationTable& ops, DesktopAccess desktop);

// Longest window a summary covers.
inline constexpr int kMaxHealthHours = 31 * 24;

}  // namespace vn::app
