// A warzone search across real accounts: three accounts online against the stand-in game in
// headless Chromium, one asking and two offering themselves as search nodes, one of which
// has a broken map. The job posted by the asking page's task engine is spread over the
// engines, its results land in that page and its status stays current until it is done; a
// second job ends when the asking account goes away.
#include <nlohmann/json.hpp>

#include "cdp/client.h"
#include "support/desktop/standin_fixture.h"
#include "support/standin_game/game_world.h"

namespace vn::warzone {
namespace {

using json = nlohmann::json;
using accounts::Settings;
using testing::StandinDesktopFixture;
using namespace std::chrono_literals;

class WarzoneE2E : public StandinDesktopFixture {
 protected:
  std::shared_ptr<cdp::Client> pageOf(const std::string& id) {
    for (auto& page : desk->sessions().runningPages())
      if (page.id == id) return page.client;
    return nullptr;
  }
  json eval(const std::string& id, const std::string& expression) {
    auto client = pageOf(id);
    if (!client) return json();
    auto text = client->EvaluateString(expression);
    if (!text || text->empty()) return json();
    return json::parse(*text, nullptr, false);
  }
  // Posts a request as the page's task engine does.
  void post(const std::string& id, const json& request) {
    auto client = pageOf(id);
    ASSERT_TRUE(client);
    auto posted = client->EvaluateString(
        "(window.__VN_WZJOB_OUT = Array.isArray(window.__VN_WZJOB_OUT) ? window.__VN_WZJOB_OUT : []).push(" +
        request.dump() + "), 'ok'");
    ASSERT_TRUE(posted) << posted.error().message();
  }
  json status(const std::string& id) { return eval(id, "JSON.stringify(window.__VN_WZJOB || {})"); }
  std::string phase(const std::string& id) {
    json s = status(id);
    return s.is_object() ? s.value("phase", "") : "";
  }
  // The results the page's engine has taken in so far (it empties __VN_WZIN as it goes).
  json takeResults(const std::string& id) {
    json taken = eval(id, "JSON.stringify(window.__VN_TASKS.warzone.results())");
    return taken.is_array() ? taken : json::array();
  }

  // Moves the coordinator's clock on tick by tick, leaving the pages real time to answer.
  bool tickUntil(const std::function<bool()>& pred, std::chrono::seconds realTimeout = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + realTimeout;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      clock->advance(kTickPeriod);
      std::this_thread::sleep_for(30ms);
    }
    return true;
  }

  int mapQueries(const std::string& uid) {
    auto got = game.control().received(uid);
    if (!got) return -1;
    return static_cast<int>(std::ranges::count_if(got->frames, [](const auto& f) { return f.cmd == 20002; }));
  }
};

TEST_F(WarzoneE2E, AJobIsSpreadOverTheEnginesAndEndsDoneAndARequesterThatLeavesAbortsIt) {
  const std::string requester = importAccount("5001");
  const std::string good = importAccount("5002");
  const std::string broken = importAccount("5003");
  setSettings(requester, [](Settings& s) { s.SearchEngine = false; });
  ASSERT_TRUE(game.control().setPlayer("5003", {{"mapBroken", true}}));
  log::ScopedCapture logs;
  for (const auto& id : {requester, good, broken}) ASSERT_TRUE(desk->sessions().StartAccountMode(id, "headless"));
  ASSERT_TRUE(bringOnline({{requester, "5001"}, {good, "5002"}, {broken, "5003"}}));
  ASSERT_TRUE(tickUntil([&] { return eval(requester, "String(window.__VN_WZ_HOST > 0)") == true; }))
      << "the coordinator announces itself in every page";

  // A start without a valid window is refused in the page.
  post(requester, {{"id", "empty"}, {"action", "start"}, {"k", 17}, {"windows", {{{"x", -1}, {"y", 0}}}}});
  ASSERT_TRUE(tickUntil([&] { return phase(requester) == "rejected"; }));
  EXPECT_EQ(status(requester)["why"], "没有有效窗口");

  // 30 windows on the map and one off it.
  const std::string jobId = R"(扫图 "north" </script><script>x()</script>)";
  json windows = json::array();
  for (int x = 0; x < 30; ++x) windows.push_back({{"x", x}, {"y", 3}});
  windows.push_back({{"x", standin::kMapSide}, {"y", 0}});
  post(requester, {{"id", jobId}, {"action", "start"}, {"k", 17}, {"gapMs", 100}, {"windows", windows}});
  json results = json::array();
  json last;
  std::set<int> progress;
  ASSERT_TRUE(tickUntil([&] {
    for (auto& r : takeResults(requester)) results.push_back(r);
    last = status(requester);
    const std::string now = last.is_object() ? last.value("phase", "") : "";
    if (now == "running") progress.insert(last.value("done", -1));
    return now == "done" || now == "aborted";
  })) << last.dump();
  for (auto& r : takeResults(requester)) results.push_back(r);

  EXPECT_EQ(last["id"], jobId) << "the job's name arrives unchanged";
  EXPECT_EQ(last["phase"], "done") << last.dump();
  EXPECT_EQ(last["done"], 31);
  EXPECT_EQ(last["total"], 31);
  EXPECT_EQ(last["names"].size(), 2u);
  EXPECT_GE(progress.size(), 2u) << "the status follows the job";
  ASSERT_EQ(results.size(), 31u) << results.dump();
  for (const auto& r : results) {
    if (r["x"] == standin::kMapSide) {
      EXPECT_EQ(r, json({{"err", "重试 3 次都失败：窗口不在地图上"}, {"k", 17}, {"ok", false}, {"x", standin::kMapSide}, {"y", 0}}));
    } else {
      json expected = standin::mapWindowAnswer(17, r["x"], r["y"]);
      expected["err"] = "";
      EXPECT_EQ(r, expected) << "the engine's answer as the stand-in gave it";
    }
  }
  EXPECT_EQ(mapQueries("5003"), 5) << "the broken engine is retired after five failures";
  EXPECT_GE(mapQueries("5002"), 30);
  EXPECT_EQ(mapQueries("5001"), 0) << "not a search node";
  EXPECT_EQ(logs->count("[战区搜索] 引擎 5003 连续失败 5 次，本作业不再使用（最后一次：地图服务繁忙）"), 1u);
  EXPECT_EQ(logs->count("[战区搜索] 窗口 17(100,0) 第 2 次失败：窗口不在地图上（重试）"), 1u);
  EXPECT_EQ(logs->count("完成：31/31 窗口 · 失败 1 · 引擎 2 个"), 1u);

  // The page's own task engine hands its search to the desktop and takes the results back
  // (both engines healthy: a window could otherwise meet the broken one three times).
  ASSERT_TRUE(game.control().setPlayer("5003", {{"mapBroken", false}}));
  const json searched =
      eval(requester, "JSON.stringify(window.__VN_TASKS.warzone.search(17, [{x: 1, y: 1}, {x: 2, y: 1}], 100))");
  ASSERT_TRUE(searched.is_string()) << searched.dump();
  ASSERT_TRUE(tickUntil([&] {
    const json s = status(requester);
    return s.value("id", "") == searched.get<std::string>() && s.value("phase", "") == "done";
  })) << status(requester).dump();
  const json found = takeResults(requester);
  ASSERT_EQ(found.size(), 2u) << found.dump();
  for (const auto& r : found) EXPECT_EQ(r["ok"], true) << r.dump();

  // A long job ends when its requester goes away.
  post(requester, {{"id", "long"}, {"action", "start"}, {"k", 17}, {"gapMs", 5000}, {"windows", windows}});
  ASSERT_TRUE(tickUntil([&] { return phase(requester) == "running"; }));
  ASSERT_TRUE(desk->sessions().StopAccount(requester));
  ASSERT_TRUE(tickUntil([&] { return logs->contains("[战区搜索] 作业 long 中止：发起账号已离线"); }));
}

// Without a search node online the desktop answers "no-engines", and the asking page's task
// engine scans its search by itself.
TEST_F(WarzoneE2E, WithoutSearchNodesTheAskingPageScansByItself) {
  const std::string requester = importAccount("5001");
  setSettings(requester, [](Settings& s) { s.SearchEngine = false; });
  log::ScopedCapture logs;
  ASSERT_TRUE(desk->sessions().StartAccountMode(requester, "headless"));
  ASSERT_TRUE(bringOnline({{requester, "5001"}}));
  ASSERT_TRUE(tickUntil([&] { return eval(requester, "String(window.__VN_WZ_HOST > 0)") == true; }));
  const json searched = eval(
      requester, "JSON.stringify(window.__VN_TASKS.warzone.search(17, [{x: 1, y: 1}, {x: 2, y: 1}, {x: 3, y: 1}], 100))");
  ASSERT_TRUE(searched.is_string()) << searched.dump();
  json results = json::array();
  ASSERT_TRUE(tickUntil([&] {
    for (auto& r : takeResults(requester)) results.push_back(r);
    return results.size() >= 3;
  })) << status(requester).dump();
  ASSERT_EQ(results.size(), 3u) << results.dump();
  for (const auto& r : results) EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(logs->count("[战区搜索] 作业 " + searched.get<std::string>() + "（5001）没有可用引擎 → 页面回退本机扫描"), 1u);
  EXPECT_EQ(mapQueries("5001"), 3) << "the page asked the game itself";
  ASSERT_TRUE(tickUntil([&] {
    return eval(requester, "JSON.stringify(window.__VN_TASKS.warzone.status())").value("phase", "") == "done";
  }));
}

}  // namespace
}  // namespace vn::warzone
