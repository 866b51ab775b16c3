#include "pagebridge/desktop_env.h"

#include <vector>

#include "base/task.h"
#include "cdp/client.h"

namespace vn::pagebridge {

DesktopEnv DesktopEnvironment::current() const {
  DesktopEnv env;
  env.seq = ++lastSeq_;
  env.at = needs_.clock->nowUnixMs();
  if (needs_.signIn) {
    auto who = needs_.signIn();
    env.user = std::move(who.user);
    env.server = std::move(who.server);
  }
  if (needs_.gateway) {
    // A key without an address to use it on would only leak it.
    auto gw = needs_.gateway();
    if (!gw.address.empty()) {
      env.gw = std::move(gw.address);
      env.key = std::move(gw.key);
    }
  }
  return env;
}

Result<void> DesktopEnvironment::injectDesktopEnv(cdp::Client& client) const {
  auto registered = client.AddScriptOnNewDocument(desktopEnvScript());
  if (!registered) return fail(registered.error());
  return {};
}

void DesktopEnvironment::PushDesktopEnv() const {
  const std::string script = desktopEnvScript();
  std::vector<std::shared_ptr<cdp::Client>> clients;
  for (auto& page : needs_.pages->runningPages()) clients.push_back(std::move(page.client));
  if (clients.empty()) return;
  runTask("桌面环境", [script, clients = std::move(clients)] {
    for (const auto& client : clients) (void)client->EvaluateString(script);
  });
}

// The page's scripts go on without the intel gateway; the start or adoption goes on too.
void DesktopEnvironment::preparePage(const std::string& id, cdp::Client& client, sessions::PageSetup setup) {
  auto injected = injectDesktopEnv(client);
  if (injected) return;
  if (setup == sessions::PageSetup::Start) {
    needs_.logs->log(id, "启动", "⚠️ 桌面端会话信息注入失败（dizi情报不可用）: {}", injected.error());
  } else {
    needs_.logs->log(id, "采集", "⚠️ 桌面端会话信息注册失败（dizi情报不可用）: {}", injected.error());
  }
}

// The adopted window's document is already loaded: what was registered reaches only its
// next one.
void DesktopEnvironment::captureAdopted(const std::string& id) {
  if (auto client = needs_.pages->pageOf(id).client) (void)client->EvaluateString(desktopEnvScript());
}

}  // namespace vn::pagebridge
