#include "bench/soak/fault_injector.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "base/context.h"
#include "bench/support/process_usage.h"
#include "cdp/client.h"
#include "cdp/discovery.h"

namespace vn::bench::soak {

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

template <class T>
Result<void> done(const Result<T>& r) {
  if (!r) return fail(r.error());
  return {};
}

constexpr auto kOutage = std::chrono::milliseconds(static_cast<int64_t>(kOutageSeconds * 1000));

}  // namespace

Result<void> FaultInjector::apply(FaultKind kind, const Victim& v) {
  switch (kind) {
    case FaultKind::KickOut: return done(game_.kickOut(v.uid, {{"data", "public903"}}));
    case FaultKind::Disconnect: return done(game_.disconnect(v.uid, 114));
    case FaultKind::Ban: return done(game_.kickOut(v.uid, {{"type", 1}, {"endSec", 0}}));
    case FaultKind::Maintenance:
      if (auto r = game_.refuseLogins(v.uid, 100, kOutage); !r) return r;
      return done(game_.kickOut(v.uid, {{"data", "100028"}}));
    case FaultKind::Silent: return game_.silence(v.uid, true);
    case FaultKind::Drop: return done(game_.drop(v.uid, true));
    case FaultKind::RefusedLogins:
      if (auto r = game_.refuseLogins(v.uid, 109, kOutage); !r) return r;
      return done(game_.drop(v.uid, true));
    case FaultKind::PageLoadsFail:
      if (auto r = game_.failPageLoads(kOutage); !r) return r;
      return done(game_.drop(v.uid, true));
    case FaultKind::BrowserKill: return killBrowser(v);
    case FaultKind::RendererCrash: return crashRenderer(v);
    case FaultKind::ProgramKill: break;
  }
  return fail("这种故障由浸泡测试自己施加");
}

Result<void> FaultInjector::killBrowser(const Victim& v) {
  const auto pids = bench::browserProcesses(dataDir_, v.profileDir);
  if (pids.empty()) return failf("找不到账号 {} 的浏览器进程", v.uid);
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
  return {};
}

// Page.crash never answers: the page's renderer is gone before it could.
Result<void> FaultInjector::crashRenderer(const Victim& v) {
  auto pages = cdp::ListPages(v.port);
  if (!pages) return fail(pages.error());
  for (const auto& p : *pages) {
    if (p.Type != "page" || p.URL.find("/webgame/") == std::string::npos) continue;
    auto client = cdp::Dial(Context::withTimeout(5s), p.WebSocketDebuggerURL);
    if (!client) return fail(client.error());
    (void)(*client)->SendAsync("Page.crash");
    std::this_thread::sleep_for(500ms);
    (void)(*client)->Close();
    return {};
  }
  return failf("账号 {} 的浏览器里没有游戏页面", v.uid);
}

}  // namespace vn::bench::soak
