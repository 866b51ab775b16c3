// The re-login policy on its own, in manual time: which closes come back and after how long,
// how repeats grow the wait, and what starts it over.
#include "sessions/relogin_policy.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "base/clock.h"

namespace vn::sessions {
namespace {

using namespace std::chrono_literals;

accounts::Settings reloginEvery(int minutes, bool on = true) {
  accounts::Settings s = accounts::Settings::defaults();
  s.AutoRelogin = on;
  s.ReloginMin = minutes;
  return s;
}

platform::ExitStatus exitedWith(int code) { return {.code = code, .signal = 0, .waitError = {}}; }
platform::ExitStatus killedBy(int sig) { return {.code = -1, .signal = sig, .waitError = {}}; }

CloseFacts closeOf(CloseKind kind, bool headless = false, std::optional<platform::ExitStatus> exit = std::nullopt,
                   std::string reason = "原因") {
  return {.kind = kind, .reason = std::move(reason), .headless = headless, .browserExit = std::move(exit)};
}

CloseFacts duplicateLogin() { return closeOf(CloseKind::KickOut, false, std::nullopt, std::string(kDuplicateLoginReason)); }

// One account's closes in order, the history carried from one to the next.
class Account {
 public:
  explicit Account(ManualClock& clock, accounts::Settings settings = reloginEvery(15))
      : clock_(clock), settings_(settings) {}

  ReloginPlan close(const CloseFacts& facts) {
    ReloginPlan plan = planRelogin(facts, history_, settings_, clock_.now());
    history_ = plan.history;
    if (plan.armed()) dueAt_ = clock_.now() + plan.wait;
    return plan;
  }
  // The armed wait ends (the account starts again), and it stays up `after` longer.
  void backAndUpFor(TimeSource::duration after) { clock_.advance(dueAt_ - clock_.now() + after); }
  void userStart() { history_ = afterUserStart(history_); }
  void online() { history_ = afterOnline(history_); }

 private:
  ManualClock& clock_;
  accounts::Settings settings_;
  ReloginHistory history_;
  ReloginClock::time_point dueAt_{};
};

TEST(ReloginPolicyTest, WhichClosesComeBackAndWhetherTheGameServerOrOurSideFailed) {
  struct Case {
    const char* name;
    CloseFacts facts;
    ReloginBasis basis;
    ReloginClock::duration wait;
    std::string refusal;
  };
  const Case cases[] = {
      {"kick-out", closeOf(CloseKind::KickOut), ReloginBasis::Interval, 15min, ""},
      {"maintenance", closeOf(CloseKind::Maintenance), ReloginBasis::Interval, 15min, ""},
      {"refused login", closeOf(CloseKind::LoginRefused), ReloginBasis::Interval, 15min, ""},
      {"first duplicate login", duplicateLogin(), ReloginBasis::Interval, 15min, ""},
      {"lost game connection", closeOf(CloseKind::LinkLost), ReloginBasis::OwnFault, 30s, ""},
      {"crashed renderer", closeOf(CloseKind::RendererCrash), ReloginBasis::OwnFault, 30s, ""},
      {"login time-out", closeOf(CloseKind::LoginTimeout), ReloginBasis::OwnFault, 30s, ""},
      {"headless browser killed", closeOf(CloseKind::BrowserGone, true, killedBy(SIGKILL)), ReloginBasis::OwnFault, 30s, ""},
      {"headless browser exited cleanly", closeOf(CloseKind::BrowserGone, true, exitedWith(0)), ReloginBasis::OwnFault,
       30s, ""},
      {"headless browser, exit unknown", closeOf(CloseKind::BrowserGone, true), ReloginBasis::OwnFault, 30s, ""},
      {"window killed by a signal", closeOf(CloseKind::BrowserGone, false, killedBy(SIGSEGV)), ReloginBasis::OwnFault,
       30s, ""},
      {"window exited with a failure", closeOf(CloseKind::BrowserGone, false, exitedWith(3)), ReloginBasis::OwnFault,
       30s, ""},
      {"window closed by the user", closeOf(CloseKind::BrowserGone, false, exitedWith(0)), ReloginBasis::None, {},
       "浏览器窗口由用户关闭，不自动重新登录"},
      {"window, exit unknown", closeOf(CloseKind::BrowserGone, false), ReloginBasis::None, {},
       "浏览器窗口未确认是崩溃还是被关闭，不自动重新登录"},
      {"ban", closeOf(CloseKind::Ban), ReloginBasis::None, {}, "封号关闭，不自动重新登录"},
      {"failed start", closeOf(CloseKind::StartFailed), ReloginBasis::None, {}, ""},
      {"user's stop", closeOf(CloseKind::UserStop), ReloginBasis::None, {}, ""},
      {"program exit", closeOf(CloseKind::ProgramExit), ReloginBasis::None, {}, ""},
  };
  ManualClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReloginPlan plan = planRelogin(c.facts, {}, reloginEvery(15), clock.now());
    EXPECT_EQ(plan.basis, c.basis);
    EXPECT_EQ(plan.wait, c.wait);
    EXPECT_EQ(plan.refusal, c.refusal);

    // With auto re-login off nothing comes back, and nothing needs saying.
    const ReloginPlan off = planRelogin(c.facts, {}, reloginEvery(15, false), clock.now());
    EXPECT_FALSE(off.armed());
    EXPECT_EQ(off.refusal, "");
  }
}

TEST(ReloginPolicyTest, OurSidesRepeatsDoubleUpToTheIntervalAndStartOverAfterAnHour) {
  ManualClock clock;
  Account account(clock, reloginEvery(15));
  // Every crash comes two minutes after the account was due back.
  std::vector<ReloginClock::duration> waits;
  for (int i = 0; i < 8; ++i) {
    const ReloginPlan plan = account.close(closeOf(CloseKind::BrowserGone, true, killedBy(SIGKILL)));
    ASSERT_EQ(plan.basis, ReloginBasis::OwnFault);
    waits.push_back(plan.wait);
    account.backAndUpFor(2min);
  }
  EXPECT_EQ(waits, (std::vector<ReloginClock::duration>{30s, 1min, 2min, 4min, 8min, 15min, 15min, 15min}));

  // Any failure on our side counts as a repeat of another.
  EXPECT_EQ(account.close(closeOf(CloseKind::LinkLost)).wait, 15min);

  // An hour up is no repeat; an hour exactly still is.
  account.backAndUpFor(1h);
  EXPECT_EQ(account.close(closeOf(CloseKind::RendererCrash)).wait, 15min);
  account.backAndUpFor(1h + 1s);
  EXPECT_EQ(account.close(closeOf(CloseKind::RendererCrash)).wait, 30s);
}

TEST(ReloginPolicyTest, TheGameServersVerdictsLeaveOurSidesRepeatsAloneAndWaitTheInterval) {
  ManualClock clock;
  Account account(clock, reloginEvery(5));
  EXPECT_EQ(account.close(closeOf(CloseKind::LinkLost)).wait, 30s);
  account.backAndUpFor(1min);
  const ReloginPlan kickOut = account.close(closeOf(CloseKind::KickOut));
  EXPECT_EQ(kickOut.basis, ReloginBasis::Interval);
  EXPECT_EQ(kickOut.wait, 5min);
  account.backAndUpFor(1min);
  EXPECT_EQ(account.close(closeOf(CloseKind::LinkLost)).wait, 1min) << "the kick-out between is no failure of ours";
  // A short interval caps the growth early.
  for (ReloginClock::duration want : {2min, 4min, 5min, 5min}) {
    account.backAndUpFor(1min);
    EXPECT_EQ(account.close(closeOf(CloseKind::LinkLost)).wait, want);
  }
}

TEST(ReloginPolicyTest, ALoginTimeOutDuringMaintenanceWaitsTheIntervalUntilTheGameIsReachedAgain) {
  ManualClock clock;
  Account account(clock, reloginEvery(10));
  EXPECT_EQ(account.close(closeOf(CloseKind::Maintenance)).wait, 10min);
  account.backAndUpFor(0s);
  for (int i = 0; i < 2; ++i) {
    const ReloginPlan timedOut = account.close(closeOf(CloseKind::LoginTimeout));
    EXPECT_EQ(timedOut.basis, ReloginBasis::Interval) << i;
    EXPECT_EQ(timedOut.wait, 10min) << i;
    account.backAndUpFor(90s);
  }
  account.online();
  const ReloginPlan afterwards = account.close(closeOf(CloseKind::LoginTimeout));
  EXPECT_EQ(afterwards.basis, ReloginBasis::OwnFault);
  EXPECT_EQ(afterwards.wait, 30s);
}

TEST(ReloginPolicyTest, AnotherTerminalAgainAndAgainDoublesTheWaitUpToTwoHoursUntilTheUserStarts) {
  ManualClock clock;
  Account account(clock, reloginEvery(15));
  struct Step {
    TimeSource::duration upFor;  // how long the account stayed after the last wait ended
    ReloginBasis basis;
    ReloginClock::duration wait;
  };
  const Step steps[] = {
      {0s, ReloginBasis::Interval, 15min},            // the first: as any kick-out
      {10min, ReloginBasis::DuplicateBackoff, 30min},  // again, 10 min after it came back
      {29min, ReloginBasis::DuplicateBackoff, 1h},
      {30min, ReloginBasis::DuplicateBackoff, 2h},
      {1min, ReloginBasis::DuplicateBackoff, 2h},  // the cap
      {31min, ReloginBasis::Interval, 15min},      // left in peace long enough: as the first
      {5min, ReloginBasis::DuplicateBackoff, 30min},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) account.backAndUpFor(steps[i].upFor);
    const ReloginPlan plan = account.close(duplicateLogin());
    EXPECT_EQ(plan.basis, steps[i].basis);
    EXPECT_EQ(plan.wait, steps[i].wait);
  }

  // Other kick-outs neither grow nor reset it.
  account.backAndUpFor(1min);
  EXPECT_EQ(account.close(closeOf(CloseKind::KickOut, false, std::nullopt, "被 GM 踢下线")).wait, 15min);
  account.backAndUpFor(1min);
  EXPECT_EQ(account.close(duplicateLogin()).wait, 1h);

  // The user's start: the next one is the first again.
  account.userStart();
  account.backAndUpFor(1min);
  const ReloginPlan afterStart = account.close(duplicateLogin());
  EXPECT_EQ(afterStart.basis, ReloginBasis::Interval);
  EXPECT_EQ(afterStart.wait, 15min);
}

TEST(ReloginPolicyTest, TheUsersStartAlsoStartsOurSidesRepeatsOver) {
  ManualClock clock;
  Account account(clock, reloginEvery(15));
  (void)account.close(closeOf(CloseKind::LinkLost));
  account.backAndUpFor(1min);
  EXPECT_EQ(account.close(closeOf(CloseKind::LinkLost)).wait, 1min);
  account.userStart();
  account.backAndUpFor(1min);
  EXPECT_EQ(account.close(closeOf(CloseKind::LinkLost)).wait, 30s);
}

TEST(ReloginPolicyTest, WaitsReadInSecondsOrWholeMinutes) {
  EXPECT_EQ(waitText(30s), "30 秒");
  EXPECT_EQ(waitText(90s), "90 秒");
  EXPECT_EQ(waitText(1min), "1 分钟");
  EXPECT_EQ(waitText(15min), "15 分钟");
  EXPECT_EQ(waitText(2h), "120 分钟");
}

}  // namespace
}  // namespace vn::sessions
