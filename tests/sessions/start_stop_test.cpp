// Start requests that are refused before anything is launched, and the stop paths over
// run-time records (no browser involved).
#include "base/atomic_file.h"
#include "chrome/manager.h"
#include "inject/game_url.h"
#include "resume/run_keeper.h"
#include "support/desktop/running_fixture.h"

namespace vn::sessions {
namespace {

using testing::RunningFixture;

class StartStopTest : public RunningFixture {};

// The assets are missing for both requests, so the "nobody" message also shows that the account is
// looked up before the assets are checked.
TEST_F(StartStopTest, StartIsRefusedBeforeLaunchWhenTheAccountOrTheAssetsAreMissing) {
  open(1);
  log::ScopedCapture cap;
  auto unknown = desk->sessions().StartAccount("nobody");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "账号不存在: nobody");

  auto refused = desk->sessions().StartAccountMode("a", "headless");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("注入产物缺失：lib.built.js。")) << refused.error().message();
  EXPECT_TRUE(cap->contains("[启动] 101 注入产物自检失败: 注入产物缺失：lib.built.js。"));
  // A refusal must leave no trace: no record, no browser, the state still Stopped and no line
  // saying that the start began.
  EXPECT_EQ(SessionsTestAccess::runtimeOf(desk->sessions(), "a"), nullptr);
  EXPECT_TRUE(desk->browsers().List().empty());
  EXPECT_EQ(desk->GetAccount("a")->State, InstanceState::Stopped);
  EXPECT_FALSE(cap->contains("[启动] 101 开始"));
}

TEST_F(StartStopTest, ARefusedStartIsAnnouncedWithItsOriginAndReason) {
  struct Refusals : SessionListener {
    void startRefused(const std::string& id, StartOrigin origin, const std::string& reason) override {
      seen.push_back(fmt::format("{} {} {}", id, startOriginName(origin), reason));
    }
    std::vector<std::string> seen;
  };
  open(1);
  auto refusals = std::make_shared<Refusals>();
  desk->sessions().addListener(refusals);
  ASSERT_FALSE(desk->sessions().StartAccount("nobody"));
  ASSERT_FALSE(desk->sessions().start("a", StartMode::BySettings, StartOrigin::Relogin));
  ASSERT_EQ(refusals->seen.size(), 1u);
  EXPECT_TRUE(refusals->seen[0].starts_with(fmt::format("a {} 注入产物缺失：lib.built.js。",
                                                        startOriginName(StartOrigin::Relogin))))
      << refusals->seen[0];
}

// The records are Online, Starting and Failed, and StopAll must end each of them whatever its
// state. Accounts a, b, c have the uids 101, 102, 103, so the order b, c, a gives 102, 103, 101.
TEST_F(StartStopTest, StopAllEndsEveryRecordAndGoesInDisplayOrder) {
  open(3);
  ASSERT_TRUE(desk->accounts().Reorder({"b", "c", "a"}));  // places: b 1, c 2, a 3
  std::vector<std::shared_ptr<Runtime>> records = {putRunning("a"), putRunning("b", InstanceState::Starting),
                                                   putRunning("c", InstanceState::Failed)};
  log::ScopedCapture cap;
  desk->sessions().StopAll();

  std::vector<std::string> stopped;
  for (const auto& line : cap->lines()) {
    if (auto at = line.find("[停止] "); at != std::string::npos) stopped.push_back(line.substr(at));
  }
  EXPECT_EQ(stopped, (std::vector<std::string>{"[停止] 102 已停止", "[停止] 103 已停止", "[停止] 101 已停止"}));
  // The shared pointers keep the records alive after they have left the map, so their stop flag
  // and connection can still be read.
  for (const auto& rt : records) {
    EXPECT_TRUE(rt->stopped.stop_requested());
    EXPECT_FALSE(rt->client->Connected());
  }
  for (const char* id : {"a", "b", "c"}) EXPECT_EQ(SessionsTestAccess::runtimeOf(desk->sessions(), id), nullptr);
}

TEST_F(StartStopTest, AStopForAnExpectedRecordSparesItsReplacement) {
  open(1);
  auto old = putRunning("a");
  // Takes the place of old under the same id. Stopping with old as the expected record must then
  // give a true result yet leave newer in the map, connected and without a log line.
  auto newer = putRunning("a");
  log::ScopedCapture cap;
  EXPECT_TRUE(desk->sessions().stopRecord("a", old));
  EXPECT_EQ(SessionsTestAccess::runtimeOf(desk->sessions(), "a"), newer);
  EXPECT_FALSE(newer->stopped.stop_requested());
  EXPECT_TRUE(newer->client->Connected());
  EXPECT_FALSE(cap->contains("已停止"));

  (void)desk->sessions().stopRecord("a", newer);
  EXPECT_EQ(SessionsTestAccess::runtimeOf(desk->sessions(), "a"), nullptr);
  EXPECT_TRUE(newer->stopped.stop_requested());
  EXPECT_TRUE(cap->contains("[停止] 101 已停止"));
}

TEST(GameEntryURL, OriginComesFromTheEnvironment) {
  struct Case {
    const char* env;  // nullptr: unset
    std::string url;
  };
  const std::string onDefault =
      std::string(inject::kDefaultGameOrigin) + "/webgame/index.html?appkey=&pf=webgame&pfid=webgame";
  const Case cases[] = {
      {nullptr, onDefault},
      {"  ", onDefault},
      {"http://127.0.0.1:18080", "http://127.0.0.1:18080/webgame/index.html?appkey=&pf=webgame&pfid=webgame"},
      {" https://game.example/ ", "https://game.example/webgame/index.html?appkey=&pf=webgame&pfid=webgame"},
  };
  for (const auto& c : cases) {
    // The 1 overwrites the value left by the previous row. The environment belongs to the whole
    // process, so the variable is removed again after the loop.
    if (c.env) ::setenv("VN_GAME_ORIGIN", c.env, 1);
    else ::unsetenv("VN_GAME_ORIGIN");
    EXPECT_EQ(inject::gameEntryURL(), c.url) << (c.env ? c.env : "(unset)");
  }
  ::unsetenv("VN_GAME_ORIGIN");
}

// Each record takes a different way out. The first three stops have dealt with a, b and d, so c is
// the one left for StopAll, and its Starting state counts as having run.
TEST_F(StartStopTest, StopsAreJournalledWithTheirClassOnlyForInstancesThatRan) {
  open(4);
  putRunning("a");
  putRunning("b", InstanceState::Failed);
  putRunning("c", InstanceState::Starting);
  auto d = putRunning("d");
  ASSERT_TRUE(desk->sessions().StopAccount("a"));
  ASSERT_TRUE(desk->sessions().StopAccount("b"));  // it was not running: nothing ended
  (void)desk->sessions().stopRecord("d", d);       // a watch's own stop: the watch tells why
  desk->sessions().StopAll(CloseKind::ProgramExit);

  const int64_t now = clock->nowUnixMs();
  auto closes = [&](const std::string& id) {
    std::vector<std::string> out;
    // The window reaches 60,000 ms to either side of the fixture's clock, not of real time.
    for (const auto& e : desk->health().events(id, now - 60'000, now + 60'000)) {
      if (e.type == health::EventType::Closed) out.push_back(e.kind + " " + e.reason);
    }
    return out;
  };
  EXPECT_EQ(closes("a"), std::vector<std::string>{"user-stop 手动停止"});
  EXPECT_TRUE(closes("b").empty());
  EXPECT_EQ(closes("c"), std::vector<std::string>{"program-exit 程序退出"});
  EXPECT_TRUE(closes("d").empty());
}

// The run record in the composition: the user's stop of one account (running or only waiting
// for its re-login) and the user's "stop all" take accounts off it; the program's exit does not.
TEST_F(StartStopTest, TheRunRecordLosesWhatTheUserStopsAndKeepsWhatTheExitStops) {
  using resume::RunKeeper;
  using resume::RunRecord;
  const int64_t due = clock->nowUnixMs() + 60'000;
  const RunRecord left{.running = {{"a", StartOrigin::User, false}, {"b", StartOrigin::Batch, true}},
                       .relogins = {{"c", due, false}, {"d", due, true}}};
  ASSERT_TRUE(writeFileAtomic(RunKeeper::pathIn(dir.path()), resume::encodeRunRecord(left)));
  open(4);
  auto onDisk = [&] {
    auto text = readFile(RunKeeper::pathIn(dir.path()));
    auto record = text ? resume::decodeRunRecord(*text) : Result<RunRecord>(fail("no record"));
    EXPECT_TRUE(record);
    return record ? *record : RunRecord{};
  };
  putRunning("a");
  ASSERT_TRUE(desk->sessions().StopAccount("a"));
  ASSERT_TRUE(desk->sessions().StopAccount("c"));  // only a re-login waited for it
  EXPECT_EQ(onDisk(), (RunRecord{.running = {{"b", StartOrigin::Batch, true}}, .relogins = {{"d", due, true}}}));

  putRunning("b");
  desk->sessions().StopAll(CloseKind::ProgramExit);
  EXPECT_EQ(onDisk(), (RunRecord{.running = {{"b", StartOrigin::Batch, true}}, .relogins = {{"d", due, true}}}));
  desk->sessions().StopAll(CloseKind::UserStop);
  EXPECT_TRUE(onDisk().empty());
}

}  // namespace
}  // namespace vn::sessions
