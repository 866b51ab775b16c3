// What the browser reports at once about an account's page: its renderer crashed, or the game
// connection dropped and the game did not connect again. Either closes the instance within
// seconds, as the session watch does, instead of waiting for the link watch to hear silence.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "base/task.h"
#include "cdp/client.h"
#include "sessions/sessions.h"
#include "wsmon/monitor.h"

namespace vn::sessions {

void Sessions::watchPageFaults(const std::string& id, const std::shared_ptr<Runtime>& rt,
                               const std::shared_ptr<cdp::Client>& client,
                               const std::shared_ptr<wsmon::Monitor>& monitor) {
  // One close per record, whichever fault comes first; the record owns client and monitor,
  // which own these handlers: the record is held weakly.
  auto spent = std::make_shared<std::atomic<bool>>(false);
  auto close = [weakSvc = weak_from_this(), weakRt = std::weak_ptr<Runtime>(rt), id, spent](CloseKind kind,
                                                                                            std::string_view why) {
    auto svc = weakSvc.lock();
    auto rt = weakRt.lock();
    if (!svc || !rt || spent->exchange(true)) return;
    const sessionEvent event{.Stop = true, .Known = true, .Ban = false, .Reason = std::string(why)};
    runTask("页面故障关闭", [svc = std::move(svc), rt = std::move(rt), id, event, kind] {
      svc->tripSession(id, rt, event, kind);
    });
  };
  if (client) {
    for (const char* crashed : {"Inspector.targetCrashed", "Target.targetCrashed"}) {
      client->On(crashed, [close](std::string_view) { close(CloseKind::RendererCrash, kRendererCrashReason); });
    }
  }
  if (monitor) monitor->OnGameSocketLost([close] { close(CloseKind::LinkLost, kGameLinkDroppedReason); });
}

}  // namespace vn::sessions
