#include "app/alert_events.h"

#include "alerts/alert_watch.h"
#include "alerts/alerts.h"
#include "base/clock.h"

namespace vn::app {

namespace {

Json toastOf(const alerts::Notice& notice) {
  return Json{{"kind", alerts::alertKindName(notice.kind)},
              {"level", "error"},
              {"title", notice.title},
              {"text", notice.text},
              {"ids", notice.accountIDs}};
}

}  // namespace

std::shared_ptr<sessions::SessionListener> startAlerts(const std::shared_ptr<desktop::Desktop>& svc,
                                                       AlertOutlets outlets) {
  auto policy =
      std::make_shared<alerts::Alerts>(vn::clock(), [outlets = std::move(outlets)](const alerts::Notice& notice) {
        auto shell = outlets.shell();
        if (!shell) return;
        // A close the system decided on (a ban, a login time-out) reaches the page already as
        // "vn:session-closed", which shows a toast of its own.
        if (!notice.toldOnPage) shell->emitEvent("vn:toast", toastOf(notice));
        if (outlets.windowHidden()) shell->showTrayMessage(notice.title, notice.text);
      });
  // Shares the components' ownership, so the names stay readable for as long as alerts come.
  std::shared_ptr<const accounts::AccountLookup> accounts(svc, &svc->accounts());
  auto listener = std::make_shared<alerts::AlertWatch>(
      std::move(accounts), [policy](alerts::Alert alert) { policy->report(std::move(alert)); });
  svc->sessions().addListener(listener);
  svc->scheduler().addListener(listener);
  return listener;
}

}  // namespace vn::app
