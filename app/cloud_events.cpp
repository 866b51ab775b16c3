#include "app/cloud_events.h"

#include <atomic>

#include "base/log.h"
#include "base/task.h"

namespace vn::app {

void startCloud(const std::shared_ptr<desktop::Desktop>& svc, EmitEvent emit) {
  std::weak_ptr<desktop::Desktop> weak = svc;
  auto wasSignedIn = std::make_shared<std::atomic<bool>>(false);
  svc->cloudSession().SetOnChange([weak, emit, wasSignedIn](const cloud::SignInStatus& status) {
    emit("vn:signin-changed", cloud::toJson(status));
    // The pages' scripts read who is signed in from their desktop environment.
    if (auto d = weak.lock()) d->desktopEnv().PushDesktopEnv();
    const bool before = wasSignedIn->exchange(status.loggedIn);
    if (status.loggedIn && !before) {
      if (auto d = weak.lock()) {
        d->accountSync().ScheduleAccountSync();
        d->TriggerPackageUpdate();
      }
    }
  });
  svc->accountSync().SetOnAccountsChanged([emit] { emit("vn:accounts-changed", Json(nullptr)); });
  svc->cloudSession().Start();
  runTask("云端启动", [weak] {
    auto d = weak.lock();
    if (!d) return;
    (void)d->cloudSession().Refresh();
    d->StartPackageUpdate();
    if (auto r = d->accountSync().SyncAccounts(); !r) logf("[同步] 启动同步失败（留待下轮）: {}", r.error());
  });
}

void stopCloud(desktop::Desktop& svc) {
  svc.StopPackageUpdate();
  svc.accountSync().Stop();
  svc.intelGateway().Stop();
  svc.cloudSession().Stop();
}

}  // namespace vn::app
