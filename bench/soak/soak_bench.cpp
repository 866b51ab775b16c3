// The soak: N accounts in real headless Chromium on the stand-in game, run by the real program
// (vn-desktop on an X display, through its page's bridge, with a data folder of its own), while
// a seeded schedule of faults hits them: the game server's (kick-outs, disconnect statuses,
// maintenance, a silent server, refused logins, failing page loads, one ban), our own side's
// (a killed browser, a crashed renderer, a reset game connection) and the program itself killed
// with SIGKILL and started again. Everything is watched from outside: the bridge's account list
// once a second, the stand-in's logins, the program's process log for armed re-logins, and
// /proc for the program's memory, threads and descriptors. Prints markdown tables; --json FILE
// writes the figures.
//   bench_soak [--accounts N] [--minutes M] [--seed S] [--every SECONDS] [--json FILE] [--keep]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "bench/soak/controller.h"
#include "bench/soak/fault_injector.h"
#include "bench/soak/soak_record.h"
#include "bench/support/bench_data_dir.h"
#include "support/standin_game/server.h"

namespace {

using namespace vn::bench::soak;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using nlohmann::json;
namespace fs = std::filesystem;

struct Options {
  int accounts = 12;
  double minutes = 5;
  uint64_t seed = 1;
  double everySeconds = 20;
  double restartDelaySeconds = 5;
  std::string jsonFile;
  bool keep = false;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--keep") o.keep = true;
    else if (arg == "--accounts") o.accounts = std::max(1, std::atoi(value)), ++i;
    else if (arg == "--minutes") o.minutes = std::max(1.0, std::atof(value)), ++i;
    else if (arg == "--seed") o.seed = std::strtoull(value, nullptr, 10), ++i;
    else if (arg == "--every") o.everySeconds = std::max(2.0, std::atof(value)), ++i;
    else if (arg == "--json") o.jsonFile = value, ++i;
  }
  return o;
}

std::string quote(const std::string& text) { return json(text).dump(); }

Seen seenOf(const json& view) {
  const std::string state = view.value("state", "");
  if (state == "online") return Seen::Online;
  if (state == "starting") return Seen::Starting;
  if (state == "failed") return Seen::Failed;
  return Seen::Stopped;
}

// The live rows of the account list, in the run's account order; all Down when the program
// does not answer.
StateSample sampleStates(Controller& ctl, const std::vector<Account>& list, double at, std::vector<int>& ports) {
  StateSample s{at, std::vector<Seen>(list.size(), Seen::Down), std::vector<int64_t>(list.size(), 0)};
  auto views = ctl.running() ? ctl.call("window.vnApp.ListAccounts()") : vn::Result<json>(vn::fail("down"));
  if (!views || !views->is_array()) return s;
  for (const auto& v : *views) {
    const std::string id = v.value("id", "");
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].id != id) continue;
      s.states[i] = seenOf(v);
      s.startedAt[i] = s.states[i] == Seen::Online ? v.value("startedAt", int64_t{0}) : 0;
      ports[i] = v.value("port", 0);
    }
  }
  return s;
}

// "[重登] <label> 将于 <date time> 自动重新登录" lines of the process logs, with their own time.
std::vector<ArmedRelogin> armedRelogins(const std::string& dataDir, int64_t runStartUnixMs) {
  static const std::regex line(
      R"((\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d) \[重登\] (\S+) 将于 (\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d) 自动重新登录)");
  auto seconds = [&](const std::smatch& m, int first) {
    std::tm tm{};
    tm.tm_year = std::stoi(m[first]) - 1900;
    tm.tm_mon = std::stoi(m[first + 1]) - 1;
    tm.tm_mday = std::stoi(m[first + 2]);
    tm.tm_hour = std::stoi(m[first + 3]);
    tm.tm_min = std::stoi(m[first + 4]);
    tm.tm_sec = std::stoi(m[first + 5]);
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm)) - runStartUnixMs / 1000.0;
  };
  std::vector<ArmedRelogin> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(dataDir) / "logs" / "desktop", ec)) {
    std::ifstream in(e.path());
    for (std::string text; std::getline(in, text);) {
      std::smatch m;
      if (std::regex_search(text, m, line)) out.push_back({m[7], seconds(m, 1), seconds(m, 8)});
    }
  }
  return out;
}

int64_t unixMsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class Soak {
 public:
  Soak(const Options& opt, vn::standin::StandinGame& game, const std::string& dataDir)
      : opt_(opt),
        game_(game),
        ctl_(dataDir, {{"VN_GAME_ORIGIN", game.origin()}}),
        rng_(opt.seed),
        injector_(game.control(), dataDir) {
    rec_.accounts = opt.accounts;
    rec_.minutes = opt.minutes;
    rec_.seed = opt.seed;
  }

  int run() {
    if (auto launched = ctl_.launch(); !launched) return failed("launch", launched.error().message());
    if (!prepareAccounts()) return 1;
    startAll();
    const double phaseStart = now();
    const double end = opt_.minutes * 60;
    plan_ = planFaults(opt_.seed, end - phaseStart, opt_.everySeconds, 30);
    for (auto& p : plan_) p.atSeconds += phaseStart;
    policy_.emplace(rec_.intervalSeconds, rec_.startSeconds);
    size_t next = 0;
    for (double t = now(); t < end; t = now()) {
      observe(t);
      // An account's fault waits for an account to hit (online, with no fault of its own still
      // open); the program's kill comes when it is due.
      for (; next < plan_.size() && plan_[next].atSeconds <= t; ++next) {
        if (plan_[next].kind == FaultKind::ProgramKill) inject(FaultKind::ProgramKill);
        else waiting_.push_back(plan_[next].kind);
      }
      while (!waiting_.empty() && pickVictim() >= 0) {
        inject(waiting_.front());
        waiting_.pop_front();
      }
      std::this_thread::sleep_until(began_ + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(t + 1)));
    }
    rec_.endAt = now();
    for (FaultKind kind : waiting_) {
      FaultRecord f;
      f.at = rec_.endAt;
      f.kind = kind;
      f.error = "到结束时仍没有在线且无故障的账号";
      rec_.faults.push_back(f);
    }
    collectLogins();
    rec_.armed = armedRelogins(ctl_.dataDir(), rec_.runStartUnixMs);
    ctl_.close();
    const json result = analyse(rec_);
    if (!opt_.jsonFile.empty()) std::ofstream(opt_.jsonFile) << result.dump(2) << '\n';
    fmt::print("{}", markdown(result));
    return 0;
  }

 private:
  double now() const { return std::chrono::duration<double>(Steady::now() - began_).count(); }
  int failed(std::string_view what, const std::string& why) {
    fmt::print(stderr, "{}: {}\n", what, why);
    return 1;
  }

  bool prepareAccounts() {
    const json settings = {{"headless", true},     {"powerSaving", false}, {"searchEngine", false},
                           {"autoRelogin", true},  {"reloginMin", 5},
                           {"periods", json::array({{{"startAt", "08:00"}, {"stopAt", "23:00"}, {"enabled", false}}})}};
    rec_.intervalSeconds = 300;
    for (int i = 0; i < opt_.accounts; ++i) {
      const std::string uid = std::to_string(61001 + i);
      auto token = game_.control().token(uid);
      if (!token) return !failed("token", token.error().message());
      auto view = ctl_.call(fmt::format("window.vnApp.ImportAccount({}, '微信', '', '')", quote(*token)));
      if (!view || !view->is_object()) return !failed("import", view ? view->dump() : view.error().message());
      Account a{view->value("id", ""), uid, view->value("profileDir", "")};
      if (auto saved = ctl_.call(fmt::format("window.vnApp.SaveAccountSettings({}, {})", quote(a.id), quote(settings.dump())));
          !saved)
        return !failed("settings", saved.error().message());
      rec_.list.push_back(a);
    }
    ports_.assign(rec_.list.size(), 0);
    open_.assign(rec_.list.size(), false);
    openSince_.assign(rec_.list.size(), 0);
    banned_.assign(rec_.list.size(), false);
    return true;
  }

  // One after another, 3 s apart, as a batch start goes; then until all are online (3 min at most).
  void startAll() {
    began_ = Steady::now();
    rec_.runStartUnixMs = unixMsNow();
    std::vector<double> requested(rec_.list.size(), -1), online(rec_.list.size(), -1);
    auto look = [&] {
      const StateSample& s = observe(now());
      for (size_t i = 0; i < s.states.size(); ++i)
        if (requested[i] >= 0 && online[i] < 0 && s.states[i] == Seen::Online) online[i] = s.at - requested[i];
    };
    for (size_t i = 0; i < rec_.list.size(); ++i) {
      const auto due = began_ + std::chrono::milliseconds(static_cast<int>(rec_.staggerSeconds * 1000 * i));
      while (Steady::now() + 500ms < due) {
        look();
        std::this_thread::sleep_for(500ms);
      }
      std::this_thread::sleep_until(due);
      requested[i] = now();
      if (auto r = ctl_.call(fmt::format("window.vnApp.StartAccountMode({}, 'headless')", quote(rec_.list[i].id))); !r)
        fmt::print(stderr, "start {}: {}\n", rec_.list[i].uid, r.error().message());
    }
    while (now() < requested.back() + 180 && std::any_of(online.begin(), online.end(), [](double v) { return v < 0; })) {
      look();
      std::this_thread::sleep_for(500ms);
    }
    std::vector<double> took;
    for (double v : online)
      if (v >= 0) took.push_back(v);
    std::sort(took.begin(), took.end());
    rec_.startSeconds = took.empty() ? 0 : took[took.size() / 2];
    fmt::print(stderr, "{}/{} online after {:.0f} s (median start {:.1f} s); faults begin\n", took.size(),
               rec_.list.size(), now(), rec_.startSeconds);
  }

  const StateSample& observe(double t) {
    rec_.states.push_back(sampleStates(ctl_, rec_.list, t, ports_));
    const StateSample& s = rec_.states.back();
    for (size_t i = 0; i < s.states.size(); ++i) {
      // A fault is over once the account is online in a session begun after it.
      if (open_[i] && s.states[i] == Seen::Online && s.startedAt[i] > rec_.runStartUnixMs + openSince_[i] * 1000) open_[i] = false;
      // The silence ends with the connection it was meant for.
      if (silenced_.contains(i) && (s.states[i] != Seen::Online || !open_[i])) {
        (void)game_.control().silence(rec_.list[i].uid, false);
        silenced_.erase(i);
      }
    }
    const double usageEvery = opt_.minutes > 20 ? 15 : 5;
    if (rec_.usage.empty() || t - rec_.usage.back().program.at >= usageEvery) {
      const int running = static_cast<int>(std::count_if(s.states.begin(), s.states.end(), [](Seen v) {
        return v == Seen::Online || v == Seen::Starting;
      }));
      rec_.usage.push_back({{t, vn::bench::usageOf(ctl_.pid())}, ctl_.pid(),
                            static_cast<int>(vn::bench::browserProcesses(ctl_.dataDir()).size()), running});
    }
    return s;
  }

  int pickVictim() {
    const StateSample& s = rec_.states.back();
    std::vector<int> eligible;
    for (size_t i = 0; i < s.states.size(); ++i)
      if (s.states[i] == Seen::Online && !open_[i] && !banned_[i]) eligible.push_back(static_cast<int>(i));
    if (eligible.empty()) return -1;
    return eligible[std::uniform_int_distribution<size_t>(0, eligible.size() - 1)(rng_)];
  }

  void inject(FaultKind kind) {
    const double t = now();
    if (kind == FaultKind::ProgramKill) return killAndRestart(t);
    FaultRecord f;
    f.at = t;
    f.kind = kind;
    f.account = pickVictim();
    if (f.account < 0) {
      f.error = "没有在线且无故障的账号";
      rec_.faults.push_back(f);
      return;
    }
    const Account& a = rec_.list[f.account];
    if (auto r = injector_.apply(kind, {a.uid, a.profileDir, ports_[f.account]}); !r) {
      f.error = r.error().message();
    } else {
      f.ideal = policy_->recovery(f.account, kind, t);
      open_[f.account] = kind != FaultKind::Ban;
      openSince_[f.account] = t;
      banned_[f.account] = kind == FaultKind::Ban;
      if (kind == FaultKind::Silent) silenced_.insert(f.account);
    }
    fmt::print(stderr, "{:6.0f} s  {:<20} {}{}\n", t, nameOf(kind), a.uid, f.error.empty() ? "" : " — " + f.error);
    rec_.faults.push_back(f);
  }

  // Every account online without a fault of its own should come back after the restart.
  void killAndRestart(double t) {
    const StateSample& s = rec_.states.back();
    std::vector<size_t> victims;
    for (size_t i = 0; i < s.states.size(); ++i)
      if (s.states[i] == Seen::Online && !open_[i] && !banned_[i]) victims.push_back(i);
    ctl_.kill();
    fmt::print(stderr, "{:6.0f} s  {:<20} {} accounts online\n", t, nameOf(FaultKind::ProgramKill), victims.size());
    std::this_thread::sleep_for(std::chrono::duration<double>(opt_.restartDelaySeconds));
    observe(now());
    const double restartedAt = now();
    auto launched = ctl_.launch();
    rec_.restartSeconds = now() - t;
    for (size_t i : victims) {
      FaultRecord f;
      f.at = t;
      f.kind = FaultKind::ProgramKill;
      f.account = static_cast<int>(i);
      f.restartedAt = restartedAt;
      if (!launched) f.error = launched.error().message();
      else f.ideal = policy_->recovery(static_cast<int>(i), FaultKind::ProgramKill, t);
      open_[i] = true;
      openSince_[i] = t;
      rec_.faults.push_back(f);
    }
  }

  void collectLogins() {
    auto received = game_.control().received();
    if (!received) return;
    for (const auto& l : received->logins) {
      for (size_t i = 0; i < rec_.list.size(); ++i) {
        if (rec_.list[i].uid == l.uid)
          rec_.logins.push_back({static_cast<int>(i), (l.at - rec_.runStartUnixMs) / 1000.0, l.status});
      }
    }
  }

  const Options& opt_;
  vn::standin::StandinGame& game_;
  Controller ctl_;
  std::mt19937_64 rng_;
  FaultInjector injector_;
  Steady::time_point began_ = Steady::now();
  SoakRecord rec_;
  std::vector<PlannedFault> plan_;
  std::deque<FaultKind> waiting_;
  std::optional<IdealPolicy> policy_;
  std::vector<int> ports_;
  std::vector<bool> open_, banned_;
  std::vector<double> openSince_;
  std::set<size_t> silenced_;
};

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parse(argc, argv);
  vn::bench::raiseOpenFileLimit();
  vn::log::setSinks({});
  vn::standin::StandinGame game;
  if (auto started = game.start(); !started) {
    fmt::print(stderr, "stand-in game: {}\n", started.error().message());
    return 1;
  }
  const auto prepared = vn::bench::prepareDataDir("soak");
  if (!prepared) return 1;
  int rc = Soak(opt, game, prepared->string()).run();
  if (opt.keep) fmt::print(stderr, "data folder kept: {}\n", prepared->string());
  else {
    std::error_code ec;
    fs::remove_all(*prepared, ec);
  }
  game.stop();
  return rc;
}
