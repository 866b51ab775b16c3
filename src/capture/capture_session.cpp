#include "capture/capture_session.h"

#include <fmt/format.h>

#include <utility>

#include "base/clock.h"
#include "cdp/client.h"
#include "capture/capture.h"

namespace vn::capture {

CaptureSession::CaptureSession(std::string id, int port, std::string kind, std::string profileDir,
                               std::shared_ptr<platform::Process> browser, std::shared_ptr<cdp::Client> client)
    : ID(std::move(id)),
      Port(port),
      Kind(std::move(kind)),
      ProfileDir(std::move(profileDir)),
      Browser(std::move(browser)) {
  state_.client = std::move(client);
}

void CaptureSession::CloseClient() {
  std::shared_ptr<cdp::Client> taken;
  {
    std::lock_guard lk(mu_);
    taken = std::move(state_.client);
    state_.client = nullptr;
  }
  if (taken) (void)taken->Close();
}

void CaptureSession::loop(TimeSource& clock) {
  const auto deadline = clock.steadyNow() + kCaptureWait;
  const auto cancel = cancelled();
  std::optional<inject::CollectResult> lastIncomplete;
  bool timedOut = false;
  for (;;) {
    if (clock.steadyNow() >= deadline) {
      timedOut = true;
      break;
    }
    if (cancel.stop_requested()) break;
    auto [client, done] = withState([](State& s) { return std::pair(s.client, s.Done); });
    if (!client || done) break;
    // A page that is not ready, a lost connection or a bad answer records nothing.
    if (auto r = inject::Collect(*client)) {
      if (r->OK) {
        withState([&](State& s) { s.Result = std::move(*r); });
        break;
      }
      lastIncomplete = std::move(*r);
    }
    if (!clock.sleepFor(kCapturePollEvery, cancel)) break;
  }
  withState([&](State& s) {
    // A recapture that succeeded meanwhile has the last word.
    if (timedOut && !s.Done) {
      const bool namelessLogin = lastIncomplete && !lastIncomplete->UID.empty() &&
                                 !lastIncomplete->ServerInfoToken.empty() && lastIncomplete->Name.empty();
      s.Err = namelessLogin
                  ? fmt::format("采集超时：登录上了但角色名一直没读出来（uid {}），点「重新采集」再试", lastIncomplete->UID)
                  : "采集超时（10 分钟未检测到登录）";
    }
    s.Done = true;
  });
}

}  // namespace vn::capture
