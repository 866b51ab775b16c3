#include "desktop/desktop.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "cdp/client.h"
#include "chrome/manager.h"
#include "inject/assets.h"
#include "support/desktop/closed_recorder.h"
#include "support/desktop/running_fixture.h"
#include "support/packages/package_fixture.h"

namespace vn::desktop {
namespace {

using accounts::SchedulePeriod;
using accounts::Settings;
using accounts::encodeSettingsFile;
using accounts::parseSettingsText;
using sessions::InstanceState;
using sessions::Runtime;
using sessions::SessionsTestAccess;
using vn::testing::SilentTransport;
using vn::testing::ScratchDir;
namespace fs = std::filesystem;

// A file that can't be read yields a marker text instead of an empty string, so a missing file
// can't pass for an empty one in a comparison.
std::string readText(const std::string& path) {
  auto r = readFile(path);
  return r ? *r : std::string("<unreadable>");
}

// A data directory with a given accounts.json; credentials are sealed with a key inside the
// scratch folder, never the user's own.
class DesktopTest : public ::testing::Test {
 protected:
  // Runs before the test body, so the variable is set before a Desktop opens. The final 1 replaces
  // a value the environment already holds.
  void SetUp() override { ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1); }

  // The temporary stream closes at the end of the statement, so the bytes are on disk before
  // open() runs. Binary mode keeps them as given, which the damaged-file test compares exactly.
  void writeAccounts(const std::string& json) { std::ofstream(dir / "accounts.json", std::ios::binary) << json; }
  void writeSettings(const std::string& json) { std::ofstream(dir / "settings.json", std::ios::binary) << json; }

  // Uses EXPECT because ASSERT can't be used in a function that returns a value. A failed open
  // therefore returns null, and the caller has to check the pointer before using it.
  std::shared_ptr<Desktop> open() {
    auto desk = Desktop::Open(dir.path());
    EXPECT_TRUE(desk) << desk.error().message();
    return desk ? *desk : nullptr;
  }

  static std::vector<std::string> idsOf(const std::vector<AccountView>& views) {
    std::vector<std::string> ids;
    for (const auto& v : views) ids.push_back(v.ID);
    return ids;
  }

  // Fixture members outlive the locals of a test body, so a Desktop held by a test is gone before
  // these directory objects are destroyed.
  ScratchDir dir;
  ScratchDir keyDir;
};

// The records differ on purpose. a and b share place 5, while c has 0 and must still sort last. b
// has neither a profile folder nor a name, which makes its label fall back to the id and its
// display name to the uid.
constexpr const char* kThreeAccounts = R"([
  {"id": "a", "profileDir": "111", "uid": "111", "name": "甲", "order": 5},
  {"id": "b", "profileDir": "", "uid": "222", "name": "", "order": 5},
  {"id": "c", "profileDir": "333", "uid": "333", "name": "丙", "order": 0}
])";

TEST_F(DesktopTest, DamagedAccountFileStopsConstructionAndIsLeftAlone) {
  const std::string damaged = R"([{"id": "a", "uid": )";
  writeAccounts(damaged);
  // Taken before opening, so that even a rewrite with identical bytes would show up as a changed
  // time.
  auto before = fs::last_write_time(dir / "accounts.json");
  auto desk = Desktop::Open(dir.path());
  ASSERT_FALSE(desk);
  // rfind with position 0 can only match at the very start, so this is a prefix test; the parser's
  // own detail after it is left open.
  EXPECT_EQ(desk.error().message().rfind("解析账号文件失败: ", 0), 0u) << desk.error().message();
  EXPECT_EQ(readText(dir / "accounts.json"), damaged);
  EXPECT_EQ(fs::last_write_time(dir / "accounts.json"), before);
  // A failed open must not leave a fresh settings file behind either.
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

// A kill between the two renames of a package swap left the installed package set aside; the
// next start puts it back before any account reads its assets.
TEST_F(DesktopTest, OpeningUndoesAPackageSwapCutShort) {
  const fs::path pkg = fs::path(dir.path()) / "desktop" / "pkg";
  testsupport::writeAssetDir(pkg / "assets.old", testsupport::assetSet("0.2.0"));
  testsupport::writeAssetDir(pkg / "assets.new", testsupport::assetSet("0.3.0"));
  auto desk = open();
  ASSERT_TRUE(desk);
  auto active = inject::ActiveAssetsDir(dir.path());
  ASSERT_TRUE(active) << active.error().message();
  EXPECT_EQ(fs::canonical(*active), fs::canonical(pkg / "assets"));
  EXPECT_EQ(inject::currentInjectVersion(dir.path()), "0.2.0");
}

TEST_F(DesktopTest, ConstructionRenumbersPlacesAndLogsTheSettings) {
  writeAccounts(kThreeAccounts);
  // "gone" has settings but no account. Its entry is still read and logged, under the bare id
  // because there is no profile folder to name it by.
  writeSettings(R"({"a": {"headless": true, "periods": [{"startAt": "07:00", "stopAt": "09:00", "enabled": true}]},
                    "gone": {"powerSaving": true}})");
  log::ScopedCapture cap;
  auto desk = open();
  ASSERT_TRUE(desk);
  EXPECT_TRUE(cap->contains("[设置] 111: 无头=true 节能=false 定时=07:00~09:00(开)"));
  // Only powerSaving was given for this entry; the switched-off period 08:00~23:00 comes from the
  // defaults.
  EXPECT_TRUE(cap->contains("[设置] gone: 无头=false 节能=true 定时=08:00~23:00(关)"));
  EXPECT_FALSE(cap->contains("尚无账号设置"));

  // Places 5, 5, 0 become 1, 2, 3 (ties in file order) and are saved at once.
  EXPECT_EQ(idsOf(desk->ListAccounts()), (std::vector<std::string>{"a", "b", "c"}));
  // Drops the first Desktop so that the places checked below are read from the file again.
  desk.reset();
  auto reopened = open();
  for (const auto& [id, order] : {std::pair{"a", 1}, {"b", 2}, {"c", 3}}) EXPECT_EQ(reopened->accounts().orderOf(id), order) << id;
  EXPECT_EQ(reopened->accounts().orderOf("unknown"), accounts::kUnplacedOrder);
}

TEST_F(DesktopTest, EmptyDataDirectoryStartsWithNoAccountsAndDefaultSettings) {
  log::ScopedCapture cap;
  auto desk = open();
  ASSERT_TRUE(desk);
  EXPECT_TRUE(cap->contains("[设置] 尚无账号设置（全部用默认值: 无头=关 节能=关 定时=关 08:00~23:00）"));
  EXPECT_TRUE(desk->ListAccounts().empty());
  // Asking for the settings of an unknown id is not an error and gives the defaults, whereas
  // GetAccount below reports the unknown id.
  EXPECT_EQ(desk->accounts().settingsOf("anything"), Settings::defaults());
  auto missing = desk->GetAccount("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "账号不存在: nope");
  EXPECT_EQ(desk->DataDir(), dir.path());
}

TEST_F(DesktopTest, RenameReorderAndRemoveArePersisted) {
  writeAccounts(kThreeAccounts);
  auto desk = open();
  ASSERT_TRUE(desk);

  ASSERT_TRUE(desk->accounts().Rename("a", "新名字"));
  ASSERT_TRUE(desk->accounts().Rename("c", ""));  // an empty name changes nothing
  EXPECT_EQ(desk->accounts().Rename("zz", "x").error().message(), "账号不存在: zz");

  // The unknown id and the second "c" are ignored. Accounts not named keep their place after the
  // named ones, so {c, a} over a, b, c gives c, a, b.
  ASSERT_TRUE(desk->accounts().Reorder({"c", "unknown", "c", "a"}));
  // With no known id in the list the call fails, and the order set just before has to survive it,
  // as the next check shows.
  EXPECT_EQ(desk->accounts().Reorder({"x", "y"}).error().message(), "没有可排序的账号");
  EXPECT_EQ(idsOf(desk->ListAccounts()), (std::vector<std::string>{"c", "a", "b"}));

  // Gives b an entry in settings.json, so that the "{}" below proves Remove took the settings away
  // along with the account.
  ASSERT_TRUE(desk->accounts().SaveSettings("b", Settings::defaults()));
  ASSERT_TRUE(desk->accounts().Remove("b", false));
  EXPECT_EQ(desk->accounts().Remove("b", false).error().message(), "账号不存在: b");
  EXPECT_EQ(desk->accounts().settingsOf("b"), Settings::defaults());
  EXPECT_EQ(readText(dir / "settings.json"), "{}");

  desk.reset();
  // Besides order and names, this shows that b stays removed and that the empty rename of c did
  // not reach the file.
  auto reopened = open();
  auto views = reopened->ListAccounts();
  ASSERT_EQ(idsOf(views), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(views[0].Name, "丙");
  EXPECT_EQ(views[1].Name, "新名字");
}

TEST_F(DesktopTest, SaveAccountSettingsValidatesRepairsAndWrites) {
  writeAccounts(kThreeAccounts);
  auto desk = open();
  ASSERT_TRUE(desk);

  EXPECT_EQ(desk->accounts().SaveSettings("nope", Settings::defaults()).error().message(), "账号不存在: nope");

  Settings overlapping = Settings::defaults();
  // Both periods are enabled and the second starts at 11:00, before the first stops at 12:00. The
  // message counts periods from 1.
  overlapping.Periods = {{"08:00", "12:00", true}, {"11:00", "13:00", true}};
  EXPECT_EQ(desk->accounts().SaveSettings("a", overlapping).error().message(),
            "启用的时间段 1（08:00~12:00）与时间段 2（11:00~13:00）重叠");
  Settings none = Settings::defaults();
  none.Periods.clear();
  EXPECT_EQ(desk->accounts().SaveSettings("a", none).error().message(), "至少保留一个时间段");
  // None of the three rejected saves may create the file, and the settings in memory stay at their
  // defaults.
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
  EXPECT_EQ(desk->accounts().settingsOf("a"), Settings::defaults());

  // The flat form with one start and stop time has to end up as a single enabled period. The
  // re-login delay of 3 does not survive: it is logged and stored as 15.
  auto legacy = parseSettingsText(R"({"scheduleEnabled": true, "startAt": "07:00", "stopAt": "22:00", "reloginMin": 3})");
  ASSERT_TRUE(legacy);
  log::ScopedCapture cap;
  ASSERT_TRUE(desk->accounts().SaveSettings("a", *legacy));
  EXPECT_TRUE(cap->contains(
      "[设置] 111 已保存: 无头=false 节能=false 定时=07:00~22:00(开) 搜索节点=false 自动重登录=false(15分)"));
  Settings stored = desk->accounts().settingsOf("a");
  EXPECT_EQ(stored.Periods, (std::vector<SchedulePeriod>{{"07:00", "22:00", true}}));
  EXPECT_EQ(stored.ReloginMin, 15);
  std::string text = readText(dir / "settings.json");
  // The second pattern is startAt directly followed by stopAt on a line indented by four spaces,
  // the flat layout. A plain search for startAt would not do, since periods carry that key too.
  for (const char* key : {"scheduleEnabled", "\"startAt\": \"07:00\",\n    \"stopAt\""}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
  // Encoding a map that holds just this account must give the file byte for byte, so b and c have
  // no entries.
  EXPECT_EQ(text, encodeSettingsFile({{"a", stored}}));
}

// Saves from many threads at once: the file must end up holding exactly the final map.
TEST_F(DesktopTest, OverlappingSettingsSavesLeaveTheNewestMapOnDisk) {
  std::string accounts = "[";
  constexpr int kAccounts = 6, kRounds = 20;
  for (int i = 0; i < kAccounts; ++i) {
    accounts += fmt::format(R"({}{{"id": "id{}", "uid": "{}"}})", i ? "," : "", i, 1000 + i);
  }
  writeAccounts(accounts + "]");
  auto desk = open();
  ASSERT_TRUE(desk);
  {
    // jthread joins in its destructor, so the closing brace of this block waits for every writer.
    // Reading the file any earlier would race with them.
    std::vector<std::jthread> writers;
    for (int i = 0; i < kAccounts; ++i) {
      // i is captured by value because the loop changes it while threads are running; the rest is
      // shared by reference and outlives the threads.
      writers.emplace_back([&, i] {
        for (int round = 1; round <= kRounds; ++round) {
          Settings s = Settings::defaults();
          // Each thread saves only its own account, round after round. Whatever the interleaving,
          // the last value per account is 5 + 20 = 25, with Headless false because 20 is even.
          s.ReloginMin = 5 + round;
          s.Headless = round % 2;
          ASSERT_TRUE(desk->accounts().SaveSettings(fmt::format("id{}", i), s));
        }
      });
    }
  }
  // Read through the file loader and not through the Desktop, so a stale map written last would
  // differ from what memory holds.
  auto onDisk = accounts::loadSettingsFile(dir.path(), std::chrono::system_clock::now()).map;
  ASSERT_EQ(onDisk.size(), size_t{kAccounts});
  for (const auto& [id, s] : onDisk) {
    EXPECT_EQ(s, desk->accounts().settingsOf(id)) << id;
    EXPECT_EQ(s.ReloginMin, 5 + kRounds) << id;
  }
  // No temporary file is left behind.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(e.path().string().ends_with(".tmp")) << e.path();
  }
}

TEST_F(DesktopTest, SessionClosedNamesTheAccountAndSurvivesAThrowingCallback) {
  writeAccounts(kThreeAccounts);
  auto desk = open();
  ASSERT_TRUE(desk);
  // With no listener registered, the notice must simply pass.
  desk->sessions().notifyClosedBySystem("a", "nobody listens yet");

  struct Throwing final : sessions::SessionListener {
    void closedBySystem(const std::string& id, const std::string&, const std::string&) override {
      // Throws for "c" alone. The recorder is registered after this listener, and its row for c
      // shows that one failing handler doesn't keep the notice from another.
      if (id == "c") throw std::runtime_error("handler failed");
    }
  };
  auto throwing = std::make_shared<Throwing>();
  auto recorder = std::make_shared<vn::testing::ClosedRecorder>();
  desk->sessions().addListener(throwing);
  desk->sessions().addListener(recorder);
  desk->sessions().notifyClosedBySystem("a", "被踢下线");
  desk->sessions().notifyClosedBySystem("b", "封号");
  desk->sessions().notifyClosedBySystem("ghost", "掉线");
  desk->sessions().notifyClosedBySystem("c", "维护");
  using Row = std::array<std::string, 3>;
  std::vector<Row> got;
  for (const auto& c : recorder->all()) got.push_back({c.id, c.name, c.reason});
  // The middle column shows the fallbacks for the name: a has its own, b has none and gets the uid
  // 222, and the unknown ghost is named by its id.
  EXPECT_EQ(got, (std::vector<Row>{{"a", "甲", "被踢下线"}, {"b", "222", "封号"}, {"ghost", "ghost", "掉线"}, {"c", "丙", "维护"}}));
  // A listener whose owner let it go is no longer called.
  throwing.reset();
  recorder.reset();
  desk->sessions().notifyClosedBySystem("a", "无人再听");
}

TEST_F(DesktopTest, AccountLabelsAndPerAccountLogLines) {
  writeAccounts(kThreeAccounts);
  auto desk = open();
  ASSERT_TRUE(desk);
  EXPECT_EQ(desk->accounts().labelOf("a"), "111");
  EXPECT_EQ(desk->accounts().labelOf("b"), "b");  // stored without a profile folder
  EXPECT_EQ(desk->accounts().labelOf("ghost"), "ghost");
  log::ScopedCapture cap;
  // The id is turned into the label for the log line, so "a" appears as 111 while b, without a
  // folder, keeps its id.
  desk->taskLogs().log("a", "状态", "⚠️ {}，状态回落为未运行", "浏览器窗口已关闭");
  desk->taskLogs().log("b", "启动", "第 {} 次", 2);
  EXPECT_TRUE(cap->contains("[状态] 111 ⚠️ 浏览器窗口已关闭，状态回落为未运行"));
  EXPECT_TRUE(cap->contains("[启动] b 第 2 次"));
  desk.reset();  // the task logs write what is queued before they close

  // Each line also lands in the task log of the account's label.
  auto taskLog = [&](const std::string& label) {
    std::string all;
    // Joins every file in the label's folder, so the check doesn't depend on how the log files are
    // named.
    for (const auto& e : fs::directory_iterator(fs::path(dir / "logs") / label)) all += readText(e.path().string());
    return all;
  };
  // The leading space and the newline pin the text to the end of a complete line while leaving
  // open what is written before it.
  EXPECT_NE(taskLog("111").find(" [状态] 111 ⚠️ 浏览器窗口已关闭，状态回落为未运行\n"), std::string::npos);
  EXPECT_NE(taskLog("b").find(" [启动] b 第 2 次\n"), std::string::npos);
}

TEST_F(DesktopTest, OnlineRecordsWithoutBrowserOrConnectionFallBackToStopped) {
  writeAccounts(kThreeAccounts);
  auto desk = open();
  ASSERT_TRUE(desk);
  // Port and scene are filled in so that the checks can tell what a fall back to Stopped clears
  // (the scene) from what it keeps (the port).
  auto record = [](InstanceState state, std::shared_ptr<cdp::Client> client) {
    auto rt = std::make_shared<Runtime>();
    rt->state = state;
    rt->port = 19300;
    rt->scene = "Main";
    rt->client = std::move(client);
    return rt;
  };
  auto live = cdp::Client::Open(std::make_unique<SilentTransport>(), "ws://127.0.0.1:1/devtools/page/x");
  ASSERT_TRUE(live->Connected());
  // Three cases: online without a connection, online with a live connection but no browser
  // process, and still starting. The last also lacks a connection but must be left alone, since
  // only online records are judged.
  SessionsTestAccess::putRuntime(desk->sessions(), "a", record(InstanceState::Online, nullptr));
  SessionsTestAccess::putRuntime(desk->sessions(), "b", record(InstanceState::Online, live));
  SessionsTestAccess::putRuntime(desk->sessions(), "c", record(InstanceState::Starting, nullptr));

  log::ScopedCapture cap;
  // Listing is what notices the dead sessions: this call changes their state, writes the log lines
  // and closes the connection checked below.
  auto views = desk->ListAccounts();
  ASSERT_EQ(views.size(), 3u);
  struct Want {
    InstanceState state;
    std::string scene, lastError;
  };
  const Want want[] = {
      {InstanceState::Stopped, "", "CDP 连接已断开（浏览器窗口被关闭？）"},
      {InstanceState::Stopped, "", "浏览器窗口已关闭"},  // connected, but the manager has no browser
      {InstanceState::Starting, "Main", ""},
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(views[i].State, want[i].state) << views[i].ID;
    EXPECT_EQ(views[i].Scene, want[i].scene) << views[i].ID;
    EXPECT_EQ(views[i].LastError, want[i].lastError) << views[i].ID;
    EXPECT_EQ(views[i].Port, 19300) << views[i].ID;  // the record stays
  }
  EXPECT_FALSE(live->Connected());  // the connection of a fallen record is closed
  EXPECT_FALSE(desk->sessions().running("a"));
  EXPECT_TRUE(desk->sessions().running("c"));
  EXPECT_TRUE(cap->contains("[状态] 111 ⚠️ CDP 连接已断开（浏览器窗口被关闭？），状态回落为未运行"));
  EXPECT_TRUE(cap->contains("[状态] b ⚠️ 浏览器窗口已关闭，状态回落为未运行"));

  // Reported once: the next listing finds nothing online.
  cap->clear();
  // GetAccount looks at the state as well, so an empty log here means that a fallen record isn't
  // reported a second time.
  ASSERT_TRUE(desk->GetAccount("a"));
  EXPECT_TRUE(cap->lines().empty());
}

TEST_F(DesktopTest, RemovingWithTheProfileFlagDeletesTheProfileUnderEveryBrowserKind) {
  writeAccounts(kThreeAccounts);
  auto desk = open();
  ASSERT_TRUE(desk);
  std::vector<std::string> profiles;
  for (const char* kind : {"chrome", "edge"}) {
    for (const char* dirName : {"111", "333"}) {
      // The folders are made by hand under both browser kinds, since no browser runs in this test.
      std::string p = desk->browsers().ProfilePathIn(kind, dirName);
      fs::create_directories(p + "/Default");
      std::ofstream(p + "/Default/Preferences") << "{}";
    }
  }
  // b is stored without a profile folder, so there is nothing to open and the call returns an
  // error.
  EXPECT_EQ(desk->OpenProfileDir("b").error().message(), "profile 目录不存在");

  // The same removal with and without the flag: folder 111 must vanish under both kinds, 333 must
  // stay under both.
  ASSERT_TRUE(desk->accounts().Remove("a", true));
  ASSERT_TRUE(desk->accounts().Remove("c", false));
  for (const char* kind : {"chrome", "edge"}) {
    EXPECT_FALSE(fs::exists(desk->browsers().ProfilePathIn(kind, "111"))) << kind;
    EXPECT_TRUE(fs::exists(desk->browsers().ProfilePathIn(kind, "333"))) << kind;
  }
  // A removed account's folder name is free again only once its folders are gone.
  EXPECT_EQ(desk->accounts().profileDirForUID("bad uid"), "acc-1");
}

TEST_F(DesktopTest, FallbackProfileNamesAvoidStoredAccounts) {
  writeAccounts(R"([{"id": "a", "profileDir": "acc-1", "uid": "u1"}, {"id": "b", "profileDir": "acc-2", "uid": "u2"}])");
  auto desk = open();
  ASSERT_TRUE(desk);
  // Exists under one browser kind only and belongs to no account, yet it is enough to make the
  // name taken.
  fs::create_directories(desk->browsers().ProfilePathIn("edge", "acc-3"));  // a folder nobody stored
  EXPECT_EQ(desk->accounts().profileDirForUID("98765"), "98765");
  // acc-1 and acc-2 are stored and acc-3 exists as a folder, so the first free name is acc-4. A
  // uid of digits, as above, is used directly.
  EXPECT_EQ(desk->accounts().profileDirForUID("x1"), "acc-4");
  // acc-4 is neither stored nor on disk at this point, yet it is not given out twice: a name once
  // handed out counts as taken.
  EXPECT_EQ(desk->accounts().allocProfileDir(), "acc-5");
}

}  // namespace
}  // namespace vn::desktop
