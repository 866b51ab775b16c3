// The soak's arithmetic on a run made up here: the best case the re-login policy allows, and
// what the report makes of a record of states, faults, armed re-logins and logins.
#include <gtest/gtest.h>

#include "bench/soak/soak_record.h"

namespace vn::bench::soak {
namespace {

TEST(SoakIdealPolicy, EachKindWaitsWhatThePolicyGivesIt) {
  constexpr double kInterval = 300, kStart = 3;
  struct Case {
    FaultKind kind;
    std::optional<double> expected;
  } cases[] = {
      {FaultKind::KickOut, 303},
      {FaultKind::Maintenance, 303},         // the refused logins are over by the interval's end
      {FaultKind::Ban, std::nullopt},
      {FaultKind::Drop, 33},                 // 30 s, then a start
      {FaultKind::Silent, 97.5 + 30 + 3},    // the silence limit and half a tick first
      {FaultKind::RefusedLogins, 336},       // back at 33 s into the refusal: the interval again
      {FaultKind::PageLoadsFail, 30 + 90 + 60 + 3},  // the start times out, the repeat waits 60 s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(nameOf(c.kind));
    IdealPolicy fresh(kInterval, kStart);
    EXPECT_EQ(fresh.recovery(0, c.kind, 1000), c.expected);
  }
}

TEST(SoakIdealPolicy, OwnSideRepeatsWithinAnHourDoubleUpToTheInterval) {
  IdealPolicy policy(100, 0);
  EXPECT_EQ(policy.recovery(0, FaultKind::BrowserKill, 0), 30);
  EXPECT_EQ(policy.recovery(0, FaultKind::RendererCrash, 600), 60);
  EXPECT_EQ(policy.recovery(0, FaultKind::Drop, 1200), 100) << "capped at the interval";
  EXPECT_EQ(policy.recovery(1, FaultKind::Drop, 1200), 30) << "another account starts afresh";
  EXPECT_EQ(policy.recovery(0, FaultKind::Drop, 4200), 60) << "only the close at 1200 s is within the hour";
}

// Two accounts online from 5 s, sampled every second to 400 s: account 0 is kicked out at 50 s
// and online again in a new session at 355 s (armed at 50 s for 350 s); account 1's browser is
// killed at 100 s and it stays stopped although a re-login was due at 130 s.
SoakRecord twoAccounts() {
  SoakRecord r;
  r.accounts = 2;
  r.runStartUnixMs = 1'000'000;
  r.startSeconds = 3;
  r.endAt = 400;
  r.list = {{"a", "1", "1"}, {"b", "2", "2"}};
  for (int t = 0; t < 400; ++t) {
    StateSample s{static_cast<double>(t), {Seen::Starting, Seen::Starting}, {0, 0}};
    auto set = [&](int account, Seen state, int64_t started) {
      s.states[account] = state;
      s.startedAt[account] = state == Seen::Online ? started : 0;
    };
    if (t >= 5) set(0, t <= 50 ? Seen::Online : t < 355 ? Seen::Stopped : Seen::Online, t < 355 ? 1'005'000 : 1'355'000);
    if (t >= 5) set(1, t <= 100 ? Seen::Online : Seen::Stopped, 1'005'000);
    r.states.push_back(s);
  }
  r.faults = {{50, FaultKind::KickOut, 0, "", 303, 0}, {100, FaultKind::BrowserKill, 1, "", 33, 0}};
  r.armed = {{"1", 50, 350}, {"2", 100, 130}};
  r.logins = {{0, 5, 0}, {0, 20, 109}, {0, 40, 0}, {0, 355, 0}, {1, 5, 0}};
  return r;
}

TEST(SoakPlan, APageLoadOutageNearTheProgramKillTradesPlacesWithAFaultFurtherAway) {
  std::vector<PlannedFault> plan = {{20, FaultKind::Drop},        {100, FaultKind::Ban},
                                    {150, FaultKind::PageLoadsFail}, {180, FaultKind::ProgramKill},
                                    {250, FaultKind::KickOut},      {400, FaultKind::Silent}};
  keepOutagesAwayFromTheKill(plan);
  // The window runs from 90 s to 300 s: the kick-out at 250 s is inside it, the drop at 20 s nearest.
  const std::vector<FaultKind> kinds = {FaultKind::PageLoadsFail, FaultKind::Ban,     FaultKind::Drop,
                                        FaultKind::ProgramKill,   FaultKind::KickOut, FaultKind::Silent};
  ASSERT_EQ(plan.size(), kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(plan[i].kind, kinds[i]) << plan[i].atSeconds;
  // Whatever the seed, no outage ends up near the kill.
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    const auto planned = planFaults(seed, 3600, 20, 30);
    auto kill = std::ranges::find(planned, FaultKind::ProgramKill, &PlannedFault::kind);
    ASSERT_NE(kill, planned.end());
    double lastOutage = -kOutageSpacingSeconds;
    for (const auto& f : planned) {
      if (f.kind != FaultKind::PageLoadsFail) continue;
      EXPECT_GE(f.atSeconds - lastOutage, kOutageSpacingSeconds) << "seed " << seed << ": outages too close";
      lastOutage = f.atSeconds;
      EXPECT_TRUE(f.atSeconds < kill->atSeconds - kOutageSeconds || f.atSeconds > kill->atSeconds + kResumeWindowSeconds)
          << "seed " << seed << ": an outage at " << f.atSeconds << " s, the kill at " << kill->atSeconds << " s";
    }
  }
}

TEST(SoakReport, RecoveriesSharesStuckAccountsAndStorms) {
  const auto res = analyse(twoAccounts());
  const auto kindRow = [&](std::string_view name) {
    for (const auto& k : res["kinds"])
      if (k["kind"] == name) return k;
    return nlohmann::json();
  };
  EXPECT_EQ(kindRow("kick-out")["back"], 1);
  EXPECT_EQ(kindRow("kick-out")["median_s"], 305.0);
  EXPECT_EQ(kindRow("kick-out")["ideal_median_s"], 303.0);
  EXPECT_EQ(kindRow("killed browser")["back"], 0);
  EXPECT_EQ(kindRow("killed browser")["not_back"], 1);
  // Down: 50–355 and 100–400 of 2 × 395 s; at best 50–353 and 100–133.
  EXPECT_NEAR(res["online_share_pct"].get<double>(), 100 * (1 - 605.0 / 790), 0.3);
  EXPECT_NEAR(res["best_share_pct"].get<double>(), 100 * (1 - 336.0 / 790), 0.3);
  EXPECT_EQ(res["stuck"]["stopped_while_relogin_due"], 1);
  EXPECT_EQ(res["stuck"]["failed_or_stopped_without_relogin"], 0) << "both stopped spans had a re-login armed";
  EXPECT_EQ(res["stuck"]["starting_over_2min"], 0);
  EXPECT_EQ(res["relogin_storms"], 1);
  EXPECT_EQ(res["most_logins_of_one_account_in_a_minute"], 3);

  // A re-login the game refuses at once may start and end between two samples: its login shows it.
  SoakRecord refusedAtOnce = twoAccounts();
  refusedAtOnce.logins.push_back({1, 131, 109});
  EXPECT_EQ(analyse(refusedAtOnce)["stuck"]["stopped_while_relogin_due"], 0);
}

TEST(SoakReport, AStopWithNothingArmedAndALongStartAreStuck) {
  SoakRecord r = twoAccounts();
  r.armed = {{"1", 50, 350}};
  for (auto& s : r.states)
    if (s.at >= 200 && s.at < 330) s.states[1] = Seen::Starting;
  const auto res = analyse(r);
  EXPECT_EQ(res["stuck"]["failed_or_stopped_without_relogin"], 2) << "101–200 and 330–400 with nothing armed";
  EXPECT_EQ(res["stuck"]["starting_over_2min"], 1);
  EXPECT_EQ(res["stuck"]["stopped_while_relogin_due"], 0);
}

}  // namespace
}  // namespace vn::bench::soak
