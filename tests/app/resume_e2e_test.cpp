// The real program brought back after a kill: killed (SIGKILL) with two accounts online and a
// third waiting for its re-login, it starts the two again at its next start and the third at
// its time, says so in a notice, and the health journal ends the killed sessions as the
// program's unexpected end. Quit with "退出程序", it brings back none.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/desktop_driver.h"
#include "base/atomic_file.h"
#include "base/scratch_dir.h"
#include "resume/run_keeper.h"
#include "support/standin_game/server.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;
using namespace vn::app::e2e;
using vn::testing::ScratchDir;
using namespace std::chrono_literals;

// A start goes through a real browser, the game page's login and its first scene.
constexpr auto kOnlineWithin = 60s;
// The shortest re-login interval an account may have.
constexpr auto kReloginInterval = 5min;

struct Person {
  std::string id, uid, name;
};
const std::vector<Person> kPeople = {{"a", "30001", "甲"}, {"b", "30002", "乙"}, {"c", "30003", "丙"}};

class ResumeE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the suite runs under xvfb-run)";
    ASSERT_TRUE(fs::exists(programPath())) << programPath();
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
    ASSERT_TRUE(game.start());
    env = {{"VN_GAME_ORIGIN", game.origin()}};
    Json accounts = Json::array();
    int order = 1;
    for (const auto& p : kPeople) {
      ASSERT_TRUE(game.control().setPlayer(p.uid, {{"name", p.name}}));
      auto token = game.control().token(p.uid);
      ASSERT_TRUE(token) << token.error().message();
      accounts.push_back({{"id", p.id}, {"profileDir", p.uid}, {"uid", p.uid}, {"name", p.name},
                          {"serverInfoToken", *token}, {"order", order++}});
    }
    std::ofstream(data / "accounts.json", std::ios::binary) << accounts.dump();
    // 丙 logs in again after a kick-out.
    std::ofstream(data / "settings.json", std::ios::binary) << R"({"c": {"autoRelogin": true, "reloginMin": 5}})";
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "---- program log ----\n" << readDailyLogs(data.path());
    desktop.reset();
    removeInstanceLeftovers(data.path());
  }

  void launch(bool firstRun) {
    auto launched = Desktop::launch(data.path(), "", env);
    ASSERT_TRUE(launched) << launched.error().message();
    desktop = std::move(*launched);
    if (firstRun) {
      auto read = desktop->dismissReleaseNotes();
      ASSERT_TRUE(read) << read.error().message();
    }
  }
  Page& page() { return desktop->page(); }
  void click(const std::string& element) {
    auto r = page().click(element);
    ASSERT_TRUE(r) << r.error().message();
  }
  bool stateIs(const std::string& card, const std::string& state, std::chrono::milliseconds within = 20s) {
    return page().waitFor("e2e.cardState(" + quoteJs(card) + ") === " + quoteJs(state), within);
  }
  // headless: through the start button's menu, "无头启动".
  void startOnline(const std::string& name, bool headless = false) {
    if (headless) {
      click("e2e.card(" + quoteJs(name) + ").querySelector('.btn-menu')");
      click("[...document.querySelectorAll('.menu-item')].find((b) => b.textContent.includes('无头启动'))");
    } else {
      click("e2e.cardButton(" + quoteJs(name) + ", '启动')");
    }
    ASSERT_TRUE(stateIs(name, "在线", kOnlineWithin)) << page().eval("e2e.cardState(" + quoteJs(name) + ")").value_or(Json());
  }
  bool connected(const std::string& uid) {
    auto uids = game.control().connected();
    return uids && std::find(uids->begin(), uids->end(), uid) != uids->end();
  }
  std::string journalOf(const std::string& uid) {
    std::string text;
    for (const auto& f : fs::directory_iterator(fs::path(data.path()) / "logs" / uid)) {
      if (!f.path().filename().string().starts_with("events-")) continue;
      std::ifstream in(f.path(), std::ios::binary);
      text.append(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  }

  ScratchDir data;
  ScratchDir keyDir;
  standin::StandinGame game;
  std::vector<std::pair<std::string, std::string>> env;
  std::unique_ptr<Desktop> desktop;
};

TEST_F(ResumeE2E, AProgramKilledWithTwoAccountsOnlineAndAReloginArmedBringsBackAllThree) {
  ASSERT_NO_FATAL_FAILURE(launch(true));
  ASSERT_NO_FATAL_FAILURE(startOnline("丙"));
  ASSERT_TRUE(game.control().kickOut("30003", {{"data", "public903"}}));
  const auto kickedAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return desktop->logged("[重登] 30003 将于"); }, 30s)) << "no re-login armed";
  ASSERT_NO_FATAL_FAILURE(startOnline("甲"));
  ASSERT_NO_FATAL_FAILURE(startOnline("乙", /*headless=*/true));

  // What a kill now leaves: the two online in the modes they run in, 丙's re-login.
  auto text = readFile(resume::RunKeeper::pathIn(data.path()));
  ASSERT_TRUE(text);
  auto record = resume::decodeRunRecord(*text);
  ASSERT_TRUE(record) << *text;
  const resume::RunRecord running{.running = {{"a", sessions::StartOrigin::User, false},
                                              {"b", sessions::StartOrigin::User, true}},
                                  .relogins = {}};
  EXPECT_EQ(resume::encodeRunRecord({.running = record->running, .relogins = {}}), resume::encodeRunRecord(running));
  ASSERT_EQ(record->relogins.size(), 1u) << *text;
  EXPECT_EQ(record->relogins[0].id, "c");

  ASSERT_EQ(::kill(desktop->program().pid(), SIGKILL), 0);
  ASSERT_TRUE(desktop->program()->waitFor(30s)) << "the program outlived SIGKILL";
  // Its browsers die with it.
  ASSERT_TRUE(eventually([&] { return !connected("30001") && !connected("30002"); }, 30s));
  desktop.reset();
  removeInstanceLeftovers(data.path());

  ASSERT_NO_FATAL_FAILURE(launch(false));
  EXPECT_TRUE(desktop->logged("[恢复] 上次未正常退出，正在恢复 3 个账号（现在启动 2 个，1 个按时重登）"));
  EXPECT_TRUE(page().waitFor("(document.querySelector('.notice[data-kind=\"resume-running\"]') || {}).textContent"
                             " === '上次未正常退出，正在恢复 3 个账号取消恢复'"))
      << page().eval("document.querySelector('.notices').textContent").value_or(Json());
  // One after another, a few seconds apart, in the modes they ran in.
  EXPECT_TRUE(stateIs("甲", "在线", kOnlineWithin + 20s));
  EXPECT_TRUE(stateIs("乙", "在线", kOnlineWithin + 20s));
  auto resumed = readFile(resume::RunKeeper::pathIn(data.path()));
  ASSERT_TRUE(resumed);
  EXPECT_NE(resumed->find(R"("headless": true,
      "id": "b",
      "origin": "user")"), std::string::npos) << *resumed;
  EXPECT_TRUE(desktop->logged("[恢复] 30003 上次未正常退出，将于"));
  // 丙 comes back when its re-login was due, not before.
  const auto due = kickedAt + kReloginInterval;
  EXPECT_NE(page().eval("e2e.cardState('丙')").value_or(Json()), "在线");
  // Its card says when, as for any armed re-login.
  EXPECT_TRUE(page().waitFor("/将在 \\d+ 分钟后自动重登/.test(e2e.card('丙').textContent)"))
      << page().eval("e2e.card('丙').textContent").value_or(Json());
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
  EXPECT_TRUE(stateIs("丙", "在线", std::max(left, 0ms) + kOnlineWithin + 30s));
  EXPECT_TRUE(connected("30001") && connected("30002") && connected("30003"));
  EXPECT_TRUE(desktop->logged("[重登] 30003 时间到，自动重新登录"));

  // The killed sessions end on record at the last moment the program was known alive, as its
  // unexpected end, and the new runs start after.
  for (const char* uid : {"30001", "30002"}) {
    const std::string journal = journalOf(uid);
    const auto online = journal.find(R"("type":"online")");
    const auto ended = journal.find(R"("kind":"program-exit","reason":"程序意外退出")");
    const auto again = journal.find(R"("type":"start")", ended == std::string::npos ? 0 : ended);
    EXPECT_TRUE(online < ended && ended < again && again != std::string::npos) << uid << "\n" << journal;
  }
}

TEST_F(ResumeE2E, AProgramQuitWithTheQuitButtonBringsBackNone) {
  ASSERT_NO_FATAL_FAILURE(launch(true));
  ASSERT_NO_FATAL_FAILURE(startOnline("甲"));
  ASSERT_NO_FATAL_FAILURE(startOnline("乙"));

  auto chosen = desktop->closeAndChoose("退出程序");
  ASSERT_TRUE(chosen) << chosen.error().message();
  auto ended = desktop->program()->waitFor(30s);
  ASSERT_TRUE(ended) << "the program kept running";
  EXPECT_TRUE(ended->success()) << ended->describe();
  auto record = readFile(resume::RunKeeper::pathIn(data.path()));
  ASSERT_TRUE(record);
  auto decoded = resume::decodeRunRecord(*record);
  ASSERT_TRUE(decoded) << *record;
  EXPECT_TRUE(decoded->empty()) << *record;
  desktop.reset();

  ASSERT_NO_FATAL_FAILURE(launch(false));
  // The asset sources are logged after the restore would have begun.
  ASSERT_TRUE(eventually([&] { return desktop->logged("[资源] "); }));
  EXPECT_FALSE(desktop->logged("[恢复]"));
  // Once the page shows the cards, both stopped, it shows no restore notice either.
  EXPECT_TRUE(stateIs("甲", "未运行"));
  EXPECT_TRUE(stateIs("乙", "未运行"));
  EXPECT_EQ(page().eval("document.querySelectorAll('.notice[data-kind=\"resume-running\"]').length"), Json(0));
  EXPECT_FALSE(desktop->logged("[恢复]"));
}

}  // namespace
}  // namespace vn::app
