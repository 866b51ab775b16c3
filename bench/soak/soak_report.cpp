#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "bench/soak/soak_record.h"

namespace vn::bench::soak {

namespace {

using nlohmann::json;
using Span = std::pair<double, double>;

constexpr double kStuckStartingSeconds = 120;
constexpr double kOverdueGraceSeconds = 60;
constexpr double kProgramKillGoalSeconds = 60;
constexpr double kOwnSideGoalMedianSeconds = 45;

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double maxOf(const std::vector<double>& v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); }

json number(double v, int digits = 1) {
  if (std::isnan(v)) return nullptr;
  const double scale = std::pow(10.0, digits);
  return std::round(v * scale) / scale;
}

// Total length of the union of the spans, clipped to [from, to).
double unionLength(std::vector<Span> spans, double from, double to) {
  for (auto& s : spans) s = {std::max(s.first, from), std::min(s.second, to)};
  std::erase_if(spans, [](const Span& s) { return s.second <= s.first; });
  std::sort(spans.begin(), spans.end());
  double total = 0, openFrom = 0, openTo = -1;
  for (const auto& s : spans) {
    if (s.first > openTo) {
      if (openTo > openFrom) total += openTo - openFrom;
      openFrom = s.first;
      openTo = s.second;
    } else {
      openTo = std::max(openTo, s.second);
    }
  }
  if (openTo > openFrom) total += openTo - openFrom;
  return total;
}

// Seconds from the fault until the account was online in a session begun after it.
std::optional<double> recoveryOf(const SoakRecord& r, const FaultRecord& f) {
  const int64_t faultUnixMs = r.runStartUnixMs + static_cast<int64_t>(f.at * 1000);
  for (const auto& s : r.states) {
    if (s.at < f.at) continue;
    if (s.states[f.account] == Seen::Online && s.startedAt[f.account] > faultUnixMs) return s.at - f.at;
  }
  return std::nullopt;
}

// Where each state lasted (from one sample to the next), per account.
struct Run {
  Seen state;
  double from, to;
};
std::vector<Run> runsOf(const SoakRecord& r, int account) {
  std::vector<Run> runs;
  for (size_t i = 0; i < r.states.size(); ++i) {
    const double to = i + 1 < r.states.size() ? r.states[i + 1].at : r.endAt;
    const Seen st = r.states[i].states[account];
    if (!runs.empty() && runs.back().state == st) runs.back().to = to;
    else runs.push_back({st, r.states[i].at, to});
  }
  return runs;
}

double firstOnline(const SoakRecord& r, int account) {
  for (const auto& s : r.states)
    if (s.states[account] == Seen::Online) return s.at;
  return r.endAt;
}

int accountOfLabel(const SoakRecord& r, const std::string& label) {
  for (size_t i = 0; i < r.list.size(); ++i)
    if (r.list[i].profileDir == label || r.list[i].id == label) return static_cast<int>(i);
  return -1;
}

json usageJson(const SoakRecord& r) {
  // Flat from minute 10 to the end; a run shorter than half an hour looks from its first third.
  // Only the process running then counts: a program started again is another process.
  const double from = r.endAt >= 1800 ? 600 : r.endAt / 3;
  pid_t watched = 0;
  for (const auto& c : r.usage)
    if (c.program.at >= from && !watched) watched = c.pid;
  json samples = json::array();
  std::vector<UsageSample> program;
  double until = r.endAt;
  for (const auto& c : r.usage) {
    const Usage& u = c.program.usage;
    if (c.pid == watched) program.push_back(c.program), until = c.program.at;
    samples.push_back({{"at_s", number(c.program.at)}, {"rss_kib", u.rssKiB}, {"private_kib", u.privateKiB},
                       {"threads", u.threads}, {"open_files", u.openFiles}, {"browsers", c.browsers},
                       {"running", c.running}});
  }
  json out = {{"samples", samples}, {"flat", flatness(program, from)}};
  if (!out["flat"].empty()) out["flat"]["to_s"] = number(until);
  // A browser more than the accounts running, seen twice in a row, is one left behind.
  int excess = 0;
  for (size_t i = 1; i < r.usage.size(); ++i) {
    excess = std::max(excess, std::min(r.usage[i].browsers - r.usage[i].running,
                                       r.usage[i - 1].browsers - r.usage[i - 1].running));
  }
  out["browsers_over_running"] = excess;
  return out;
}

}  // namespace

json analyse(const SoakRecord& r) {
  const int n = r.accounts;
  std::vector<std::vector<Span>> realDown(n), bestDown(n);
  std::vector<double> bannedAt(n, INFINITY);
  std::map<FaultKind, std::vector<double>> recovered, ideals;
  std::map<FaultKind, int> counts, notBack, notApplied;
  json faults = json::array();
  int killAccounts = 0, killBackInTime = 0;
  double killWorstOver = NAN;
  std::map<double, int> staggerIndex;  // per kill: the next account's place in the resume order

  for (const auto& f : r.faults) {
    ++counts[f.kind];
    json row = {{"at_s", number(f.at)}, {"kind", nameOf(f.kind)}, {"account", f.account}};
    if (!f.error.empty()) {
      ++notApplied[f.kind];
      row["error"] = f.error;
      faults.push_back(row);
      continue;
    }
    const auto back = recoveryOf(r, f);
    std::optional<double> ideal = f.ideal;
    if (f.kind == FaultKind::ProgramKill && ideal) {
      const int place = staggerIndex[f.at]++;
      const double restartToStagger = (f.restartedAt - f.at) + place * r.staggerSeconds;
      ideal = *ideal + restartToStagger;
      ++killAccounts;
      if (back) {
        const double over = *back - restartToStagger;
        killWorstOver = std::isnan(killWorstOver) ? over : std::max(killWorstOver, over);
        killBackInTime += over <= kProgramKillGoalSeconds;
      }
    }
    if (f.kind == FaultKind::Ban) bannedAt[f.account] = std::min(bannedAt[f.account], f.at);
    if (back && f.kind != FaultKind::Ban) recovered[f.kind].push_back(*back);
    else if (f.kind != FaultKind::Ban) ++notBack[f.kind];
    if (ideal) ideals[f.kind].push_back(*ideal);
    realDown[f.account].push_back({f.at, back ? f.at + *back : r.endAt});
    bestDown[f.account].push_back({f.at, ideal ? f.at + *ideal : r.endAt});
    row["recovery_s"] = back ? number(*back) : json(nullptr);
    row["ideal_s"] = ideal ? number(*ideal) : json(nullptr);
    faults.push_back(row);
  }

  // Online share over each account's time from its first start to the end.
  double span = 0, down = 0, best = 0;
  json stuck = json::array();
  int startingTooLong = 0, overdue = 0, noRelogin = 0;
  for (int a = 0; a < n; ++a) {
    const double from = firstOnline(r, a);
    std::vector<Run> runs = runsOf(r, a);
    for (const auto& run : runs)
      if (run.state != Seen::Online) realDown[a].push_back({run.from, run.to});
    span += std::max(0.0, r.endAt - from);
    down += unionLength(realDown[a], from, r.endAt);
    best += unionLength(bestDown[a], from, r.endAt);

    for (const auto& run : runs) {
      if (run.state == Seen::Starting && run.to - run.from > kStuckStartingSeconds) {
        ++startingTooLong;
        stuck.push_back({{"account", a}, {"what", "starting > 2 min"}, {"from_s", number(run.from)}});
      }
      const bool down = run.state == Seen::Failed || run.state == Seen::Stopped;
      if (!down || run.from < from || run.from >= bannedAt[a] || run.to - run.from < kOverdueGraceSeconds) continue;
      const bool armed = std::any_of(r.armed.begin(), r.armed.end(), [&](const ArmedRelogin& x) {
        return accountOfLabel(r, x.label) == a && x.loggedAt <= run.from + kOverdueGraceSeconds &&
               x.dueAt >= run.from - 5;
      });
      if (!armed) {
        ++noRelogin;
        stuck.push_back({{"account", a}, {"what", "failed/stopped without a re-login armed"}, {"from_s", number(run.from)}});
      }
    }
  }
  for (const auto& x : r.armed) {
    const int a = accountOfLabel(r, x.label);
    if (a < 0 || x.dueAt + kOverdueGraceSeconds > r.endAt) continue;
    const auto inTime = [&](double at) { return at >= x.dueAt - 2 && at <= x.dueAt + kOverdueGraceSeconds; };
    // A start the game refuses at once may begin and end between two samples of the list; the
    // stand-in still saw its login.
    const bool fired =
        std::any_of(r.states.begin(), r.states.end(),
                    [&](const StateSample& s) {
                      return inTime(s.at) && (s.states[a] == Seen::Starting || s.states[a] == Seen::Online);
                    }) ||
        std::any_of(r.logins.begin(), r.logins.end(), [&](const Login& l) { return l.account == a && inTime(l.at); });
    if (!fired) {
      ++overdue;
      stuck.push_back({{"account", a}, {"what", "stopped while a re-login is due"}, {"due_s", number(x.dueAt)}});
    }
  }

  // Storms: three logins of one account within a minute.
  int storms = 0, loginsAfterBan = 0, mostPerMinute = 0;
  for (int a = 0; a < n; ++a) {
    std::vector<double> at;
    for (const auto& l : r.logins)
      if (l.account == a) at.push_back(l.at);
    std::sort(at.begin(), at.end());
    for (size_t i = 0, j = 0; i < at.size(); ++i) {
      while (at[i] - at[j] > 60) ++j;
      mostPerMinute = std::max(mostPerMinute, static_cast<int>(i - j + 1));
      if (i - j + 1 == 3) ++storms;
    }
    loginsAfterBan += std::count_if(at.begin(), at.end(), [&](double t) { return t > bannedAt[a]; });
  }

  json kinds = json::array();
  std::vector<double> ownSide;
  for (FaultKind k : allKinds()) {
    if (!counts.contains(k)) continue;
    const auto& rec = recovered[k];
    if (!serverSide(k) && k != FaultKind::ProgramKill) ownSide.insert(ownSide.end(), rec.begin(), rec.end());
    kinds.push_back({{"kind", nameOf(k)},
                     {"side", k == FaultKind::ProgramKill ? "program" : serverSide(k) ? "server" : "ours"},
                     {"faults", counts[k]},
                     {"not_applied", notApplied[k]},
                     {"back", rec.size()},
                     {"not_back", notBack[k]},
                     {"median_s", number(median(rec))},
                     {"max_s", number(maxOf(rec))},
                     {"ideal_median_s", number(median(ideals[k]))},
                     {"ideal_max_s", number(maxOf(ideals[k]))}});
  }
  const double share = span > 0 ? 1 - down / span : NAN;
  const double bestShare = span > 0 ? 1 - best / span : NAN;
  return {
      {"accounts", n},
      {"minutes", r.minutes},
      {"seed", r.seed},
      {"start_s", number(r.startSeconds)},
      {"interval_s", r.intervalSeconds},
      {"kinds", kinds},
      {"own_side_median_s", number(median(ownSide))},
      {"own_side_goal_median_s", kOwnSideGoalMedianSeconds},
      {"program_kill",
       {{"accounts", killAccounts},
        {"back_within_60s_of_restart_and_stagger", killBackInTime},
        {"worst_over_restart_and_stagger_s", number(killWorstOver)},
        {"restart_s", number(r.restartSeconds)}}},
      {"online_share_pct", number(100 * share, 2)},
      {"best_share_pct", number(100 * bestShare, 2)},
      {"share_of_best_pct", number(bestShare > 0 ? 100 * share / bestShare : NAN, 1)},
      {"stuck",
       {{"starting_over_2min", startingTooLong},
        {"stopped_while_relogin_due", overdue},
        {"failed_or_stopped_without_relogin", noRelogin},
        {"details", stuck}}},
      {"relogin_storms", storms},
      {"most_logins_of_one_account_in_a_minute", mostPerMinute},
      {"logins_after_ban", loginsAfterBan},
      {"controller", usageJson(r)},
      {"faults", faults},
  };
}

namespace {

std::string cell(const json& v, std::string_view unit = "") {
  if (v.is_null()) return "–";
  if (v.is_number_float()) return fmt::format("{:.1f}{}", v.get<double>(), unit);
  return v.dump() + std::string(unit);
}

}  // namespace

std::string markdown(const json& res) {
  std::string out = fmt::format("soak: {} accounts, {} min, seed {}; start {} s, re-login interval {} s\n\n",
                                res["accounts"].get<int>(), cell(res["minutes"]), res["seed"].get<uint64_t>(),
                                cell(res["start_s"]), cell(res["interval_s"]));
  out += "| fault | side | n | back | not back | median s | max s | ideal median s | ideal max s |\n";
  out += "|---|---|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const auto& k : res["kinds"]) {
    out += fmt::format("| {} | {} | {}{} | {} | {} | {} | {} | {} | {} |\n", k["kind"].get<std::string>(),
                       k["side"].get<std::string>(), k["faults"].get<int>(),
                       k["not_applied"].get<int>() ? fmt::format(" ({} not applied)", k["not_applied"].get<int>()) : "",
                       k["back"].get<size_t>(), k["not_back"].get<int>(), cell(k["median_s"]), cell(k["max_s"]),
                       cell(k["ideal_median_s"]), cell(k["ideal_max_s"]));
  }
  out += "\nback: online in a session begun after the fault; ideal: detection + the policy's wait (the game "
         "server's faults: the interval from the close, a ban never; ours: 30 s, doubling for repeats within an hour "
         "up to the interval) + the median start; a program kill: the restart + 3 s per account resumed before + a "
         "start.\n";
  const auto& kill = res["program_kill"];
  const auto& stuck = res["stuck"];
  const auto& ctl = res["controller"];
  out += fmt::format("\n| figure | value | goal |\n|---|---|---|\n");
  out += fmt::format("| our side's faults back, median | {} s | ≤ {} s |\n", cell(res["own_side_median_s"]),
                     cell(res["own_side_goal_median_s"]));
  out += fmt::format("| program kill: accounts back ≤ 60 s after restart + stagger | {}/{} (worst {} s over; restart {} s) | all |\n",
                     kill["back_within_60s_of_restart_and_stagger"].get<int>(), kill["accounts"].get<int>(),
                     cell(kill["worst_over_restart_and_stagger_s"]), cell(kill["restart_s"]));
  out += fmt::format("| online share / best the policy allows | {} % / {} % = {} % | ≥ 95 % |\n",
                     cell(res["online_share_pct"]), cell(res["best_share_pct"]), cell(res["share_of_best_pct"]));
  out += fmt::format("| stuck: starting > 2 min / stopped while re-login due / failed or stopped, nothing armed | {} / {} / {} | 0 |\n",
                     stuck["starting_over_2min"].get<int>(), stuck["stopped_while_relogin_due"].get<int>(),
                     stuck["failed_or_stopped_without_relogin"].get<int>());
  out += fmt::format("| re-login storms (3 logins of one account in 60 s) | {} (most in a minute: {}) | 0 |\n",
                     res["relogin_storms"].get<int>(), res["most_logins_of_one_account_in_a_minute"].get<int>());
  out += fmt::format("| logins after the ban | {} | 0 |\n", res["logins_after_ban"].get<int>());
  out += fmt::format("| browsers over accounts running (twice in a row) | {} | 0 |\n",
                     ctl["browsers_over_running"].get<int>());
  if (const auto& flat = ctl["flat"]; flat.contains("private_change_pct")) {
    out += fmt::format("| controller private / RSS spread from {} s to {} s (one process) | {} % / {} % | ≤ 10 % |\n",
                       cell(flat["from_s"]), cell(flat["to_s"]), cell(flat["private_change_pct"]),
                       cell(flat["rss_change_pct"]));
    out += fmt::format("| controller threads / open files (same window, min–max) | {}–{} / {}–{} | flat |\n",
                       flat["threads_range"][0].get<long>(), flat["threads_range"][1].get<long>(),
                       flat["open_files_range"][0].get<long>(), flat["open_files_range"][1].get<long>());
  }
  out += "\n| minute | RSS MiB | private MiB | threads | open files | browsers | running |\n|---:|---:|---:|---:|---:|---:|---:|\n";
  double nextMinute = 0;
  for (const auto& s : ctl["samples"]) {
    const double at = s["at_s"].get<double>();
    if (at < nextMinute) continue;
    nextMinute = std::floor(at / 60) * 60 + 60;
    out += fmt::format("| {:.0f} | {:.1f} | {:.1f} | {} | {} | {} | {} |\n", at / 60, s["rss_kib"].get<long>() / 1024.0,
                       s["private_kib"].get<long>() / 1024.0, s["threads"].get<long>(), s["open_files"].get<long>(),
                       s["browsers"].get<int>(), s["running"].get<int>());
  }
  return out;
}

}  // namespace vn::bench::soak
