// Accounts in the real program, used through its page as a person would: a pasted credential
// becomes a card, the card starts the account against the stand-in game, "全部启动" leaves out
// a credential about to expire, the selection limits "全部停止", a dragged card keeps its place
// across a restart, a credential about to expire refuses to start, and "退出程序" stops every
// account.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>

#include <fmt/format.h>

#include "app/desktop_driver.h"
#include "base/scratch_dir.h"
#include "cdp/discovery.h"
#include "support/standin_game/server.h"
#include "support/standin_game/token.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;
using namespace vn::app::e2e;
using vn::testing::ScratchDir;
using namespace std::chrono_literals;

constexpr int64_t kDayMs = 24LL * 3600 * 1000;
// A start goes through a real browser, the game page's login and its first scene.
constexpr auto kOnlineWithin = 60s;

class AccountsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the suite runs under xvfb-run)";
    ASSERT_TRUE(fs::exists(programPath())) << programPath();
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "---- program log ----\n" << readDailyLogs(data.path());
    desktop.reset();
    removeInstanceLeftovers(data.path());
  }

  void startGame() {
    ASSERT_TRUE(game.start());
    env = {{"VN_GAME_ORIGIN", game.origin()}};
  }
  // firstRun: the data directory is new to the page, which greets it with the release notes.
  void launch(bool firstRun = true) {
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
  bool toastShown(const std::string& text) {
    return page().waitFor("e2e.toasts.includes(" + quoteJs(text) + ")");
  }
  Json cardNames() { return page().eval("e2e.cardNames()").value_or(Json()); }
  // Ends the program the way the user does, and waits for it to be gone.
  void quitThroughTheCloseDialog() {
    auto chosen = desktop->closeAndChoose("退出程序");
    ASSERT_TRUE(chosen) << chosen.error().message();
    auto ended = desktop->program()->waitFor(30s);
    ASSERT_TRUE(ended) << "the program kept running";
    EXPECT_TRUE(ended->success()) << ended->describe();
  }
  void writeAccounts(const Json& accounts) { std::ofstream(data / "accounts.json", std::ios::binary) << accounts.dump(); }
  ScratchDir data;
  ScratchDir keyDir;
  standin::StandinGame game;
  std::vector<std::pair<std::string, std::string>> env;
  std::unique_ptr<Desktop> desktop;
};

// The card's debugging port, from its state badge.
int portOfCard(Page& page, const std::string& card) {
  auto title = page.eval("e2e.card(" + quoteJs(card) + ").querySelector('.state').title");
  std::smatch m;
  std::string text = title && title->is_string() ? title->get<std::string>() : "";
  return std::regex_search(text, m, std::regex("(\\d+)$")) ? std::stoi(m[1]) : 0;
}

bool connectedToGame(standin::StandinGame& game, const std::string& uid) {
  auto uids = game.control().connected();
  return uids && std::find(uids->begin(), uids->end(), uid) != uids->end();
}

TEST_F(AccountsE2E, APastedCredentialBecomesACardThatStartsAndQuittingStopsIt) {
  ASSERT_NO_FATAL_FAILURE(startGame());
  auto token = game.control().token("10001");
  ASSERT_TRUE(token) << token.error().message();
  ASSERT_NO_FATAL_FAILURE(launch());

  click("e2e.button('导入凭证')");
  ASSERT_TRUE(page().waitFor("e2e.dialog('导入凭证')"));
  click("e2e.dialog('导入凭证').querySelector('textarea')");
  ASSERT_TRUE(page().type(*token));
  click("e2e.button('导入', e2e.dialog('导入凭证'))");
  ASSERT_TRUE(page().waitFor("e2e.card('10001')")) << "no card for the imported account";
  EXPECT_TRUE(page().waitFor("e2e.toasts.some((t) => t.startsWith('已导入账号：'))"));
  EXPECT_TRUE(page().waitFor("!e2e.dialog('导入凭证')"));
  EXPECT_TRUE(stateIs("10001", "未运行"));

  click("e2e.cardButton('10001', '启动')");
  EXPECT_TRUE(toastShown("正在启动…"));
  ASSERT_TRUE(stateIs("10001", "在线", kOnlineWithin)) << page().eval("e2e.cardState('10001')").value_or(Json());
  EXPECT_TRUE(connectedToGame(game, "10001"));
  const int port = portOfCard(page(), "10001");
  ASSERT_GT(port, 0);
  ASSERT_TRUE(cdp::ListPages(port)) << "the account's browser does not answer on " << port;

  ASSERT_NO_FATAL_FAILURE(quitThroughTheCloseDialog());
  EXPECT_TRUE(desktop->logged("[app] 退出（用户确认）"));
  EXPECT_TRUE(desktop->logged("[停止] 10001 已停止")) << "the shut-down hook did not stop the account";
  EXPECT_TRUE(eventually([&] { return !cdp::ListPages(port); })) << "the account's browser outlived the program";
  EXPECT_TRUE(eventually([&] { return !connectedToGame(game, "10001"); }));
}

TEST_F(AccountsE2E, AutoArrangeLaysOutTheRunningAccountsWindows) {
  ASSERT_NO_FATAL_FAILURE(startGame());
  Json accounts = Json::array();
  int order = 1;
  for (const auto& [uid, name] : {std::pair{"10005", "甲"}, {"10006", "乙"}}) {
    // The cards are found by name: the game's character has the same one, so that the
    // profile refresh keeps it.
    ASSERT_TRUE(game.control().setPlayer(uid, {{"name", name}}));
    auto token = game.control().token(uid);
    ASSERT_TRUE(token) << token.error().message();
    accounts.push_back({{"id", name}, {"profileDir", uid}, {"uid", uid}, {"name", name}, {"serverInfoToken", *token},
                        {"order", order++}});
  }
  writeAccounts(accounts);
  ASSERT_NO_FATAL_FAILURE(launch());
  click("e2e.button('自动排列')");
  EXPECT_TRUE(toastShown("没有正在运行的窗口"));

  for (const char* name : {"甲", "乙"}) click("e2e.cardButton(" + quoteJs(name) + ", '启动')");
  for (const char* name : {"甲", "乙"}) {
    ASSERT_TRUE(stateIs(name, "在线", kOnlineWithin)) << page().eval("e2e.cardState('" + std::string(name) + "')").value_or(Json());
  }
  click("e2e.button('自动排列')");
  EXPECT_TRUE(toastShown("已排列 2 个窗口（2 列 × 1 行）"));
  EXPECT_TRUE(desktop->logged("[排列] 已排列 2 个窗口（2 列 × 1 行） | 屏幕 1 块"));
}

TEST_F(AccountsE2E, ATerminationSignalStopsEveryAccountAndEndsTheProgramAsQuittingDoes) {
  ASSERT_NO_FATAL_FAILURE(startGame());
  auto token = game.control().token("10002");
  ASSERT_TRUE(token) << token.error().message();
  // The card is found by its name, which the game confirms when the account comes online.
  ASSERT_TRUE(game.control().setPlayer("10002", {{"name", "甲"}}));
  writeAccounts(Json::array({{{"id", "a"}, {"profileDir", "10002"}, {"uid", "10002"}, {"name", "甲"},
                              {"serverInfoToken", *token}, {"order", 1}}}));
  ASSERT_NO_FATAL_FAILURE(launch());
  click("e2e.cardButton('甲', '启动')");
  ASSERT_TRUE(stateIs("甲", "在线", kOnlineWithin)) << page().eval("e2e.cardState('甲')").value_or(Json());
  const int port = portOfCard(page(), "甲");
  ASSERT_GT(port, 0);

  // What a desktop session that ends, kill or a service manager sends.
  ASSERT_EQ(::kill(desktop->program().pid(), SIGTERM), 0);
  auto ended = desktop->program()->waitFor(60s);
  ASSERT_TRUE(ended) << "the program kept running";
  EXPECT_TRUE(ended->success()) << ended->describe();
  EXPECT_TRUE(desktop->logged("[app] 退出（收到 SIGTERM）"));
  EXPECT_TRUE(desktop->logged("[停止] 10002 已停止")) << "the shut-down hook did not stop the account";
  EXPECT_TRUE(eventually([&] { return !cdp::ListPages(port); })) << "the account's browser outlived the program";
  EXPECT_TRUE(eventually([&] { return !connectedToGame(game, "10002"); }));

  // The account's journal was written out before the program ended, with the exit as the
  // session's end.
  std::string journal;
  for (const auto& f : std::filesystem::directory_iterator(std::filesystem::path(data.path()) / "logs" / "10002")) {
    if (f.path().filename().string().starts_with("events-")) {
      std::ifstream in(f.path(), std::ios::binary);
      journal.append(std::istreambuf_iterator<char>(in), {});
    }
  }
  const auto started = journal.find(R"("type":"start","id":"a","origin":"user")");
  const auto online = journal.find(R"("type":"online","id":"a")");
  const auto exited = journal.find(R"("type":"closed","id":"a","kind":"program-exit","reason":"程序退出")");
  EXPECT_TRUE(started < online && online < exited && exited != std::string::npos) << journal;
}

TEST_F(AccountsE2E, StartAllSkipsAnExpiringCredentialAndStopWithASelectionStopsOnlyTheSelectedAccounts) {
  ASSERT_NO_FATAL_FAILURE(startGame());
  Json accounts = Json::array();
  const std::vector<std::pair<std::string, std::string>> people = {{"20001", "甲"}, {"20002", "乙"}, {"20003", "丙"}};
  for (size_t i = 0; i < people.size(); ++i) {
    ASSERT_TRUE(game.control().setPlayer(people[i].first, {{"name", people[i].second}}));
    auto token = game.control().token(people[i].first);
    ASSERT_TRUE(token) << token.error().message();
    accounts.push_back({{"id", "id-" + people[i].first}, {"profileDir", people[i].first}, {"uid", people[i].first},
                        {"name", people[i].second}, {"serverInfoToken", *token}, {"order", i + 1}});
  }
  // A fourth account whose credential lapses in half a day.
  const int64_t almostThirtyDaysAgo = standin::unixMillisNow() - 30 * kDayMs + kDayMs / 2;
  accounts.push_back({{"id", "id-20004"}, {"profileDir", "20004"}, {"uid", "20004"}, {"name", "丁"},
                      {"serverInfoToken", standin::mintToken({.uid = "20004", .wsUrl = game.wsUrl("1"),
                                                              .createAtMs = almostThirtyDaysAgo})},
                      {"order", 4}});
  writeAccounts(accounts);
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(page().waitFor("e2e.cardNames().length === 4"));

  click("e2e.button('全部启动')");
  EXPECT_TRUE(toastShown("已跳过 1 个授权有效期不足 1 天的账号"));
  EXPECT_TRUE(toastShown("正在错峰启动 3 个账号…"));
  EXPECT_TRUE(eventually([&] { return desktop->logged("[StartAccounts] 收到请求: 3 个"); }));
  // One after another, a few seconds apart: the last one comes up well within a minute more.
  for (const auto& [uid, name] : people) ASSERT_TRUE(stateIs(name, "在线", kOnlineWithin + 20s)) << name;
  EXPECT_TRUE(eventually([&] { return desktop->logged("[批量启动] 结束，已启动 3 个账号"); }));
  EXPECT_EQ(page().eval("e2e.cardState('丁')").value_or(Json()), "未运行");
  EXPECT_FALSE(desktop->logged("[批量启动] id-20004"));

  click("e2e.card('甲').querySelector('.card-select input')");
  click("e2e.card('乙').querySelector('.card-select input')");
  click("e2e.button('全部停止')");
  EXPECT_TRUE(toastShown("已停止选中的 2 个账号"));
  EXPECT_TRUE(desktop->logged("[StopAccounts] 收到请求: 2 个"));
  EXPECT_TRUE(stateIs("甲", "未运行"));
  EXPECT_TRUE(stateIs("乙", "未运行"));
  EXPECT_EQ(page().eval("e2e.cardState('丙')").value_or(Json()), "在线");
  EXPECT_TRUE(connectedToGame(game, "20003"));

  // Without a selection the button stops everything.
  click("e2e.card('甲').querySelector('.card-select input')");
  click("e2e.card('乙').querySelector('.card-select input')");
  click("e2e.button('全部停止')");
  EXPECT_TRUE(toastShown("已全部停止"));
  EXPECT_TRUE(stateIs("丙", "未运行"));
}

// The credential validity text as the page writes it: local date and what is left.
std::string lessThanADayLeft(int64_t expireAtMs) {
  time_t secs = static_cast<time_t>(expireAtMs / 1000);
  tm local{};
  localtime_r(&secs, &local);
  return fmt::format("{:04}-{:02}-{:02}（剩不到 1 天）", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

TEST_F(AccountsE2E, ADraggedCardKeepsItsPlaceAcrossARestartAndAnExpiringCredentialRefusesToStart) {
  const int64_t now = standin::unixMillisNow();
  const int64_t almostThirtyDaysAgo = now - 30 * kDayMs + kDayMs / 2;  // expires in half a day
  auto token = [](const std::string& uid, int64_t createAtMs) {
    return standin::mintToken({.uid = uid, .wsUrl = "ws://127.0.0.1:9/ws/1", .createAtMs = createAtMs});
  };
  writeAccounts(Json::array({
      {{"id", "a"}, {"profileDir", "301"}, {"uid", "301"}, {"name", "甲"}, {"serverInfoToken", token("301", now)}, {"order", 1}},
      {{"id", "b"}, {"profileDir", "302"}, {"uid", "302"}, {"name", "乙"}, {"serverInfoToken", token("302", now)}, {"order", 2}},
      {{"id", "c"}, {"profileDir", "303"}, {"uid", "303"}, {"name", "丙"},
       {"serverInfoToken", token("303", almostThirtyDaysAgo)}, {"order", 3}},
  }));
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(page().waitFor("e2e.cardNames().length === 3"));
  EXPECT_EQ(cardNames(), Json::array({"甲", "乙", "丙"}));

  // The danger style and text, then the refusal: nothing reaches the program.
  const std::string validity = lessThanADayLeft(almostThirtyDaysAgo + 30 * kDayMs);
  EXPECT_EQ(page().eval("(e2e.card('丙').querySelector('.validity-danger') || {}).textContent"), Json(validity));
  click("e2e.cardButton('丙', '启动')");
  EXPECT_TRUE(toastShown("授权有效期 " + validity + "，已限制启动；请重新添加该账号更新授权"));
  EXPECT_TRUE(stateIs("丙", "未运行"));
  EXPECT_FALSE(desktop->logged("[StartAccount] 收到请求"));
  EXPECT_FALSE(desktop->logged("[StartAccountMode] 收到请求"));

  auto dragged = page().drag("e2e.card('丙')", "e2e.card('甲')", /*toRightHalf=*/false);
  ASSERT_TRUE(dragged) << dragged.error().message();
  EXPECT_TRUE(page().waitFor("e2e.cardNames().join() === '丙,甲,乙'")) << cardNames().dump();
  ASSERT_TRUE(eventually([&] { return desktop->logged("[ReorderAccounts] 收到请求: 3 个"); }));

  ASSERT_NO_FATAL_FAILURE(quitThroughTheCloseDialog());
  desktop.reset();
  ASSERT_NO_FATAL_FAILURE(launch(/*firstRun=*/false));
  ASSERT_TRUE(page().waitFor("e2e.cardNames().length === 3"));
  EXPECT_EQ(cardNames(), Json::array({"丙", "甲", "乙"}));
}

// The scenes of the account's in-game task engine, listed and switched from its card.
TEST_F(AccountsE2E, TheScenesDialogListsTheGamesScenesAndSwitchesToOne) {
  ASSERT_NO_FATAL_FAILURE(startGame());
  ASSERT_TRUE(game.control().setPlayer("10008", {{"name", "丙"}}));
  auto token = game.control().token("10008");
  ASSERT_TRUE(token) << token.error().message();
  writeAccounts(Json::array({{{"id", "c"}, {"profileDir", "10008"}, {"uid", "10008"}, {"name", "丙"},
                              {"serverInfoToken", *token}, {"order", 1}}}));
  ASSERT_NO_FATAL_FAILURE(launch());
  click("e2e.cardButton('丙', '启动')");
  ASSERT_TRUE(stateIs("丙", "在线", kOnlineWithin)) << page().eval("e2e.cardState('丙')").value_or(Json());

  click("e2e.cardButton('丙', '场景')");
  const std::string dialog = "e2e.dialog('场景 · 丙')";
  const std::string items = "[..." + dialog + ".querySelectorAll('.scene')]";
  ASSERT_TRUE(page().waitFor(items + ".length === 2")) << page().eval(dialog + ".textContent").value_or(Json());
  auto listed = page().eval(items + ".map((li) => [li.querySelector('.scene-name').textContent, "
                            "li.querySelector('.scene-meta').textContent, li.classList.contains('is-current')])");
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, Json::parse(R"([["日常", "已开 3 项 · 设置 0 组", false],
                                     ["挂机搜索", "已开 2 项 · 设置 1 组", false]])"));

  // From the engine's defaults, "日常" turns two tasks on and one off.
  click("e2e.button('切换', " + items + ".find((li) => li.textContent.includes('日常')))");
  EXPECT_TRUE(toastShown("已切到「日常」：开 2 · 关 1 · 设置改 0"));
  EXPECT_TRUE(page().waitFor(items + ".some((li) => li.classList.contains('is-current') && "
                             "li.querySelector('.scene-name').textContent === '日常当前')"))
      << page().eval(dialog + ".innerHTML").value_or(Json());
  EXPECT_TRUE(desktop->logged("[LibEval] c: window.__VN_TASKS.scenes.apply(\"daily\")"));
}

}  // namespace
}  // namespace vn::app
