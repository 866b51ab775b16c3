// Which of the running accounts' events become alerts: starts the program made that did not
// reach the game, refused starts of the same origins, and bans.
#include "alerts/alert_watch.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/fake_account_lookup.h"

namespace vn::alerts {
namespace {

using sessions::CloseKind;
using sessions::StartOrigin;

struct Seen {
  AlertKind kind;
  std::string id;
  std::string name;
  std::string reason;
  bool toldOnPage = false;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << alertKindName(s.kind) << " " << s.id << " " << s.reason << (s.toldOnPage ? " (told on page)" : "");
}

class AlertWatchTest : public ::testing::Test {
 protected:
  AlertWatchTest() {
    account::Account named;
    named.ID = "a";
    named.UID = "111";
    named.Name = "甲";
    accounts->add(named);
    account::Account uidOnly;
    uidOnly.ID = "u";
    uidOnly.UID = "222";
    accounts->add(uidOnly);
  }

  std::shared_ptr<testsupport::FakeAccountLookup> accounts = std::make_shared<testsupport::FakeAccountLookup>();
  AlertWatch::Report recordInto(std::vector<Seen>& into) {
    return [&into](Alert a) { into.push_back({a.kind, a.accountID, a.accountName, a.reason, a.toldOnPage}); };
  }
  std::vector<Seen> seen;
  AlertWatch watch{accounts, recordInto(seen)};
};

TEST_F(AlertWatchTest, StartsTheProgramMadeThatDidNotReachTheGameAndBansCount) {
  using Step = std::function<void(AlertWatch&)>;
  auto requested = [](StartOrigin o) { return Step([o](AlertWatch& w) { w.startRequested("a", o); }); };
  auto closed = [](CloseKind k) { return Step([k](AlertWatch& w) { w.sessionClosed("a", k, "原因"); }); };
  auto refused = [](StartOrigin o) { return Step([o](AlertWatch& w) { w.startRefused("a", o, "注入产物缺失"); }); };
  const Step online = [](AlertWatch& w) { w.cameOnline("a", nullptr); };
  const Step bySystem = [](AlertWatch& w) { w.closedBySystem("a", "甲", "原因"); };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<Seen> alerts;
  };
  const Seen scheduled{AlertKind::ScheduledStartFailed, "a", "甲", "原因"};
  const Seen banned{AlertKind::Banned, "a", "甲", "原因", true};
  const Case cases[] = {
      {"scheduled start failed", {requested(StartOrigin::Scheduler), closed(CloseKind::StartFailed)}, {scheduled}},
      {"batch start timed out",
       {requested(StartOrigin::Batch), closed(CloseKind::LoginTimeout)},
       {{AlertKind::BatchStartFailed, "a", "甲", "原因"}}},
      {"re-login's browser went away",
       {requested(StartOrigin::Relogin), closed(CloseKind::BrowserGone)},
       {{AlertKind::ReloginFailed, "a", "甲", "原因"}}},
      {"re-login refused", {refused(StartOrigin::Relogin)}, {{AlertKind::ReloginFailed, "a", "甲", "注入产物缺失"}}},
      {"scheduled start refused",
       {refused(StartOrigin::Scheduler)},
       {{AlertKind::ScheduledStartFailed, "a", "甲", "注入产物缺失"}}},
      {"user's start failed", {requested(StartOrigin::User), closed(CloseKind::StartFailed)}, {}},
      {"user's start refused", {refused(StartOrigin::User)}, {}},
      {"capture's start failed", {requested(StartOrigin::Capture), closed(CloseKind::StartFailed)}, {}},
      {"stopped while starting", {requested(StartOrigin::Scheduler), closed(CloseKind::UserStop)}, {}},
      {"program ended while starting", {requested(StartOrigin::Batch), closed(CloseKind::ProgramExit)}, {}},
      {"kicked out once online", {requested(StartOrigin::Scheduler), online, closed(CloseKind::KickOut)}, {}},
      {"a later close of the failed start",
       {requested(StartOrigin::Scheduler), closed(CloseKind::StartFailed), closed(CloseKind::BrowserGone)},
       {scheduled}},
      {"a user's start replaces a scheduled one",
       {requested(StartOrigin::Scheduler), requested(StartOrigin::User), closed(CloseKind::StartFailed)},
       {}},
      {"banned while online", {requested(StartOrigin::User), online, bySystem, closed(CloseKind::Ban)}, {banned}},
      {"banned while a scheduled start logs in",
       {requested(StartOrigin::Scheduler), bySystem, closed(CloseKind::Ban)},
       {banned}},
      {"re-login timed out, which the page shows by itself",
       {requested(StartOrigin::Relogin), bySystem, closed(CloseKind::LoginTimeout)},
       {{AlertKind::ReloginFailed, "a", "甲", "原因", true}}},
      {"the page's own notice covers only the close it came with",
       {requested(StartOrigin::Scheduler), bySystem, closed(CloseKind::KickOut), requested(StartOrigin::Scheduler),
        closed(CloseKind::StartFailed)},
       {{AlertKind::ScheduledStartFailed, "a", "甲", "原因", true}, scheduled}},
  };
  for (const auto& c : cases) {
    std::vector<Seen> got;
    AlertWatch fresh{accounts, recordInto(got)};
    for (const auto& step : c.steps) step(fresh);
    EXPECT_EQ(got, c.alerts) << c.what;
  }
}

TEST_F(AlertWatchTest, AStartTheSchedulePassedOverIsAFailedScheduledStart) {
  watch.startPassedOver("a", "授权有效期 2030-01-07 到期，不足 1 天；请重新添加该账号更新授权");
  EXPECT_EQ(seen, (std::vector<Seen>{{AlertKind::ScheduledStartFailed, "a", "甲",
                                      "授权有效期 2030-01-07 到期，不足 1 天；请重新添加该账号更新授权"}}));
}

TEST_F(AlertWatchTest, AccountsAreNamedByNameThenUidThenId) {
  watch.sessionClosed("a", CloseKind::Ban, "r");
  watch.sessionClosed("u", CloseKind::Ban, "r");
  watch.sessionClosed("gone", CloseKind::Ban, "r");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].name, "甲");
  EXPECT_EQ(seen[1].name, "222");
  EXPECT_EQ(seen[2].name, "gone");
}

}  // namespace
}  // namespace vn::alerts
