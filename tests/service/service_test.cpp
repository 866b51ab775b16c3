/*
 * Runs a Service over a scratch data directory and checks its answers, its log lines and the files
 * it leaves behind. A test usually writes accounts.json first, since the accounts are read at
 * construction, then opens the service and calls it. Where persistence matters, the service is
 * destroyed and opened again, so the second one can know only what reached the disk. Running
 * accounts are imitated by planting runtime records through ServiceTestAccess, without starting a
 * browser. A log capture has to exist before the call whose lines it should catch.
 */
#include "service/service.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "cdp/client.h"
#include "service/running_fixture.h"

namespace vn::service {
namespace {

using vn::service::testing::SilentTransport;
using vn::testing::ScratchDir;
namespace fs = std::filesystem;

// An unreadable file turns into a text that no test expects, so the comparison fails with a clear
// message instead of reading a missing result.
std::string readText(const std::string& path) {
  auto r = readFile(path);
  return r ? *r : std::string("<unreadable>");
}

// A data directory with a given accounts.json; credentials are sealed with a key inside the
// scratch folder, never the user's own.
class ServiceTest : public ::testing::Test {
 protected:
  // The variable belongs to the whole process and outlives the test, so it is overwritten before
  // each one to point into that test's own key folder.
  void SetUp() override { ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1); }

  void writeAccounts(const std::string& json) { std::ofstream(dir / "accounts.json", std::ios::binary) << json; }
  void writeSettings(const std::string& json) { std::ofstream(dir / "settings.json", std::ios::binary) << json; }

  // Returns null after a reported failure, so callers must check the pointer before using it.
  std::shared_ptr<Service> open() {
    auto svc = Service::New(dir.path());
    EXPECT_TRUE(svc) << svc.error().message();
    return svc ? *svc : nullptr;
  }

  // Keeps the order of the views, so comparing the result checks the listing order as well as
  // which accounts are present.
  static std::vector<std::string> idsOf(const std::vector<AccountView>& views) {
    std::vector<std::string> ids;
    for (const auto& v : views) ids.push_back(v.ID);
    return ids;
  }

  ScratchDir dir;
  ScratchDir keyDir;
};

// Account b has neither a name nor a profile folder, which exercises the fallbacks for labels and
// names. The place 0 of c counts as unplaced and sorts after the two fives, not before them.
constexpr const char* kThreeAccounts = R"([
  {"id": "a", "profileDir": "111", "uid": "111", "name": "甲", "order": 5},
  {"id": "b", "profileDir": "", "uid": "222", "name": "", "order": 5},
  {"id": "c", "profileDir": "333", "uid": "333", "name": "丙", "order": 0}
])";

TEST_F(ServiceTest, DamagedAccountFileStopsConstructionAndIsLeftAlone) {
  const std::string damaged = R"([{"id": "a", "uid": )";
  writeAccounts(damaged);
  // The bytes alone would not reveal a rewrite with the same content, so the modification time is
  // compared too.
  auto before = fs::last_write_time(dir / "accounts.json");
  auto svc = Service::New(dir.path());
  ASSERT_FALSE(svc);
  // Searching backwards from position 0 is a prefix test; the parser's own details may follow.
  EXPECT_EQ(svc.error().message().rfind("解析账号文件失败: ", 0), 0u) << svc.error().message();
  EXPECT_EQ(readText(dir / "accounts.json"), damaged);
  EXPECT_EQ(fs::last_write_time(dir / "accounts.json"), before);
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

TEST_F(ServiceTest, ConstructionRenumbersPlacesAndLogsTheSettings) {
  writeAccounts(kThreeAccounts);
  // Settings may exist for an ID without an account. That entry is still logged, under its ID
  // because it has no profile folder, and fields left out show their defaults, such as 08:00~23:00
  // switched off.
  writeSettings(R"({"a": {"headless": true, "periods": [{"startAt": "07:00", "stopAt": "09:00", "enabled": true}]},
                    "gone": {"powerSaving": true}})");
  log::ScopedCapture cap;
  auto svc = open();
  ASSERT_TRUE(svc);
  EXPECT_TRUE(cap->contains("[设置] 111: 无头=true 节能=false 定时=07:00~09:00(开)"));
  EXPECT_TRUE(cap->contains("[设置] gone: 无头=false 节能=true 定时=08:00~23:00(关)"));
  EXPECT_FALSE(cap->contains("尚无账号设置"));

  // Places 5, 5, 0 become 1, 2, 3 (ties in file order) and are saved at once.
  EXPECT_EQ(idsOf(svc->ListAccounts()), (std::vector<std::string>{"a", "b", "c"}));
  // The first service must be gone before the next one opens, so that the places checked below can
  // only come from the saved file.
  svc.reset();
  auto reopened = open();
  for (const auto& [id, order] : {std::pair{"a", 1}, {"b", 2}, {"c", 3}}) EXPECT_EQ(reopened->accountOrder(id), order) << id;
  EXPECT_EQ(reopened->accountOrder("unknown"), kUnplacedOrder);
}

TEST_F(ServiceTest, EmptyDataDirectoryStartsWithNoAccountsAndDefaultSettings) {
  log::ScopedCapture cap;
  auto svc = open();
  ASSERT_TRUE(svc);
  EXPECT_TRUE(cap->contains("[设置] 尚无账号设置（全部用默认值: 无头=关 节能=关 定时=关 08:00~23:00）"));
  EXPECT_TRUE(svc->ListAccounts().empty());
  // Asking for the settings of an unknown ID is not an error, unlike asking for the account itself
  // below.
  EXPECT_EQ(svc->settingsOf("anything"), Settings::defaults());
  auto missing = svc->GetAccount("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "账号不存在: nope");
  EXPECT_EQ(svc->DataDir(), dir.path());
}

TEST_F(ServiceTest, RenameReorderAndRemoveArePersisted) {
  writeAccounts(kThreeAccounts);
  auto svc = open();
  ASSERT_TRUE(svc);

  ASSERT_TRUE(svc->UpdateAccount("a", "新名字"));
  ASSERT_TRUE(svc->UpdateAccount("c", ""));  // an empty name changes nothing
  EXPECT_EQ(svc->UpdateAccount("zz", "x").error().message(), "账号不存在: zz");

  // Unknown IDs are skipped and a repeated one counts once, which leaves c, a. Account b was not
  // listed and follows them, giving c, a, b.
  ASSERT_TRUE(svc->ReorderAccounts({"c", "unknown", "c", "a"}));
  // A list without a single known ID is refused and leaves the order just set as it was.
  EXPECT_EQ(svc->ReorderAccounts({"x", "y"}).error().message(), "没有可排序的账号");
  EXPECT_EQ(idsOf(svc->ListAccounts()), (std::vector<std::string>{"c", "a", "b"}));

  // Stored first so that the removal has an entry to delete. Afterwards settings.json holds an
  // empty object; the file itself stays.
  ASSERT_TRUE(svc->SaveAccountSettings("b", Settings::defaults()));
  ASSERT_TRUE(svc->RemoveAccount("b", false));
  EXPECT_EQ(svc->RemoveAccount("b", false).error().message(), "账号不存在: b");
  EXPECT_EQ(svc->settingsOf("b"), Settings::defaults());
  EXPECT_EQ(readText(dir / "settings.json"), "{}");

  svc.reset();
  auto reopened = open();
  auto views = reopened->ListAccounts();
  ASSERT_EQ(idsOf(views), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(views[0].Name, "丙");
  EXPECT_EQ(views[1].Name, "新名字");
}

TEST_F(ServiceTest, SaveAccountSettingsValidatesRepairsAndWrites) {
  writeAccounts(kThreeAccounts);
  auto svc = open();
  ASSERT_TRUE(svc);

  EXPECT_EQ(svc->SaveAccountSettings("nope", Settings::defaults()).error().message(), "账号不存在: nope");

  Settings overlapping = Settings::defaults();
  // The two enabled periods share 11:00 to 12:00. The message counts periods from 1, not from 0.
  overlapping.Periods = {{"08:00", "12:00", true}, {"11:00", "13:00", true}};
  EXPECT_EQ(svc->SaveAccountSettings("a", overlapping).error().message(),
            "启用的时间段 1（08:00~12:00）与时间段 2（11:00~13:00）重叠");
  Settings none = Settings::defaults();
  none.Periods.clear();
  EXPECT_EQ(svc->SaveAccountSettings("a", none).error().message(), "至少保留一个时间段");
  // A refused save must change neither the file nor the settings in memory.
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
  EXPECT_EQ(svc->settingsOf("a"), Settings::defaults());

  // The old flat form has one start and stop time at the top level. It becomes a single enabled
  // period, and the relogin delay of 3 minutes ends up as 15.
  auto legacy = parseSettingsText(R"({"scheduleEnabled": true, "startAt": "07:00", "stopAt": "22:00", "reloginMin": 3})");
  ASSERT_TRUE(legacy);
  log::ScopedCapture cap;
  ASSERT_TRUE(svc->SaveAccountSettings("a", *legacy));
  EXPECT_TRUE(cap->contains(
      "[设置] 111 已保存: 无头=false 节能=false 定时=07:00~22:00(开) 搜索节点=false 自动重登录=false(15分)"));
  Settings stored = svc->settingsOf("a");
  EXPECT_EQ(stored.Periods, (std::vector<SchedulePeriod>{{"07:00", "22:00", true}}));
  EXPECT_EQ(stored.ReloginMin, 15);
  std::string text = readText(dir / "settings.json");
  // The second pattern spans a line break and a four-space indent, so it finds the two times side
  // by side at the level of an account's own fields, while the same keys nested inside a period do
  // not match.
  for (const char* key : {"scheduleEnabled", "\"startAt\": \"07:00\",\n    \"stopAt\""}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
  EXPECT_EQ(text, encodeSettingsFile({{"a", stored}}));
}

// Saves from many threads at once: the file must end up holding exactly the final map.
TEST_F(ServiceTest, OverlappingSettingsSavesLeaveTheNewestMapOnDisk) {
  std::string accounts = "[";
  constexpr int kAccounts = 6, kRounds = 20;
  for (int i = 0; i < kAccounts; ++i) {
    accounts += fmt::format(R"({}{{"id": "id{}", "uid": "{}"}})", i ? "," : "", i, 1000 + i);
  }
  writeAccounts(accounts + "]");
  auto svc = open();
  ASSERT_TRUE(svc);
  {
    // The threads join when this block ends, so no save is still under way when the file is read.
    std::vector<std::jthread> writers;
    for (int i = 0; i < kAccounts; ++i) {
      // Each writer owns one account, so its last round decides the result whatever the
      // interleaving: 5 + 20 = 25 minutes. A save that wrote an older copy of the map last would
      // leave a smaller number for some account.
      writers.emplace_back([&, i] {
        for (int round = 1; round <= kRounds; ++round) {
          Settings s = Settings::defaults();
          s.ReloginMin = 5 + round;
          s.Headless = round % 2;
          // A failed assertion returns from the lambda only, ending this writer while the others
          // go on.
          ASSERT_TRUE(svc->SaveAccountSettings(fmt::format("id{}", i), s));
        }
      });
    }
  }
  auto onDisk = loadSettingsFile(dir.path());
  ASSERT_EQ(onDisk.size(), size_t{kAccounts});
  for (const auto& [id, s] : onDisk) {
    EXPECT_EQ(s, svc->settingsOf(id)) << id;
    EXPECT_EQ(s.ReloginMin, 5 + kRounds) << id;
  }
  // No temporary file is left behind.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(e.path().string().ends_with(".tmp")) << e.path();
  }
}

TEST_F(ServiceTest, SessionClosedNamesTheAccountAndSurvivesAThrowingCallback) {
  writeAccounts(kThreeAccounts);
  auto svc = open();
  ASSERT_TRUE(svc);
  // Without a callback the notification has to pass quietly; nothing is kept for the one set
  // later, as the final list shows.
  svc->notifySessionClosed("a", "nobody listens yet");

  std::vector<std::array<std::string, 3>> got;
  svc->SetOnSessionClosed([&](const std::string& id, const std::string& name, const std::string& reason) {
    got.push_back({id, name, reason});
    // The row is recorded before the throw, so the test sees both that the call arrived and that
    // the exception did not escape the service.
    if (id == "c") throw std::runtime_error("handler failed");
  });
  svc->notifySessionClosed("a", "被踢下线");
  svc->notifySessionClosed("b", "封号");
  svc->notifySessionClosed("ghost", "掉线");
  svc->notifySessionClosed("c", "维护");
  using Row = std::array<std::string, 3>;
  // The name falls back in steps: a has one, b has an empty one and is reported by its uid 222,
  // and ghost is no stored account, so its ID stands in.
  EXPECT_EQ(got, (std::vector<Row>{{"a", "甲", "被踢下线"}, {"b", "222", "封号"}, {"ghost", "ghost", "掉线"}, {"c", "丙", "维护"}}));
}

TEST_F(ServiceTest, AccountLabelsAndPerAccountLogLines) {
  writeAccounts(kThreeAccounts);
  auto svc = open();
  ASSERT_TRUE(svc);
  // The label is the profile folder, not the display name or the uid.
  EXPECT_EQ(svc->accountLabel("a"), "111");
  EXPECT_EQ(svc->accountLabel("b"), "b");  // stored without a profile folder
  EXPECT_EQ(svc->accountLabel("ghost"), "ghost");
  log::ScopedCapture cap;
  svc->logAcc("a", "状态", "⚠️ {}，状态回落为未运行", "浏览器窗口已关闭");
  svc->logAcc("b", "启动", "第 {} 次", 2);
  EXPECT_TRUE(cap->contains("[状态] 111 ⚠️ 浏览器窗口已关闭，状态回落为未运行"));
  EXPECT_TRUE(cap->contains("[启动] b 第 2 次"));
  svc.reset();  // the task logs write what is queued before they close

  // Each line also lands in the task log of the account's label.
  auto taskLog = [&](const std::string& label) {
    std::string all;
    for (const auto& e : fs::directory_iterator(fs::path(dir / "logs") / label)) all += readText(e.path().string());
    return all;
  };
  // The leading space leaves room for whatever precedes the message on its line, and the newline
  // shows that nothing follows it.
  EXPECT_NE(taskLog("111").find(" [状态] 111 ⚠️ 浏览器窗口已关闭，状态回落为未运行\n"), std::string::npos);
  EXPECT_NE(taskLog("b").find(" [启动] b 第 2 次\n"), std::string::npos);
}

TEST_F(ServiceTest, OnlineRecordsWithoutBrowserOrConnectionFallBackToStopped) {
  writeAccounts(kThreeAccounts);
  auto svc = open();
  ASSERT_TRUE(svc);
  // All records start with the same port and scene, so the views show which fields a fall back to
  // stopped clears and which it keeps.
  auto record = [](InstanceState state, std::shared_ptr<cdp::Client> client) {
    auto rt = std::make_shared<Runtime>();
    rt->state = state;
    rt->port = 19300;
    rt->scene = "Main";
    rt->client = std::move(client);
    return rt;
  };
  // Gives a client that reports itself connected with no browser behind it, which is needed to get
  // past the connection check to the browser check.
  auto live = cdp::Client::Open(std::make_unique<SilentTransport>(), "ws://127.0.0.1:1/devtools/page/x");
  ASSERT_TRUE(live->Connected());
  ServiceTestAccess::putRuntime(*svc, "a", record(InstanceState::Online, nullptr));
  ServiceTestAccess::putRuntime(*svc, "b", record(InstanceState::Online, live));
  ServiceTestAccess::putRuntime(*svc, "c", record(InstanceState::Starting, nullptr));

  log::ScopedCapture cap;
  auto views = svc->ListAccounts();
  ASSERT_EQ(views.size(), 3u);
  struct Want {
    InstanceState state;
    std::string scene, lastError;
  };
  // The manager has no browser for a either, yet a is reported for its connection, so the
  // connection is checked first. The starting record has no client and is still left alone,
  // because only online ones are examined.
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
  EXPECT_FALSE(svc->accountRunning("a"));
  // An account that is still starting already counts as running.
  EXPECT_TRUE(svc->accountRunning("c"));
  EXPECT_TRUE(cap->contains("[状态] 111 ⚠️ CDP 连接已断开（浏览器窗口被关闭？），状态回落为未运行"));
  EXPECT_TRUE(cap->contains("[状态] b ⚠️ 浏览器窗口已关闭，状态回落为未运行"));

  // Reported once: the next listing finds nothing online.
  cap->clear();
  ASSERT_TRUE(svc->GetAccount("a"));
  EXPECT_TRUE(cap->lines().empty());
}

TEST_F(ServiceTest, RemovingWithTheProfileFlagDeletesTheProfileUnderEveryBrowserKind) {
  writeAccounts(kThreeAccounts);
  auto svc = open();
  ASSERT_TRUE(svc);
  std::vector<std::string> profiles;
  // The same folder names are created under both kinds, because a removal has to clean up beyond
  // the browser in use.
  for (const char* kind : {"chrome", "edge"}) {
    for (const char* dirName : {"111", "333"}) {
      std::string p = svc->browsers().ProfilePathIn(kind, dirName);
      // The nested folder and file make sure that the deletion has to be recursive.
      fs::create_directories(p + "/Default");
      std::ofstream(p + "/Default/Preferences") << "{}";
    }
  }
  EXPECT_EQ(svc->OpenProfileDir("b").error().message(), "profile 目录不存在");

  ASSERT_TRUE(svc->RemoveAccount("a", true));
  // Without the flag only the account goes; its folders must survive under both kinds.
  ASSERT_TRUE(svc->RemoveAccount("c", false));
  for (const char* kind : {"chrome", "edge"}) {
    EXPECT_FALSE(fs::exists(svc->browsers().ProfilePathIn(kind, "111"))) << kind;
    EXPECT_TRUE(fs::exists(svc->browsers().ProfilePathIn(kind, "333"))) << kind;
  }
  // A removed account's folder name is free again only once its folders are gone.
  EXPECT_EQ(svc->profileDirForUID("bad uid"), "acc-1");
}

TEST_F(ServiceTest, FallbackProfileNamesAvoidStoredAccounts) {
  writeAccounts(R"([{"id": "a", "profileDir": "acc-1", "uid": "1"}, {"id": "b", "profileDir": "acc-2", "uid": "2"}])");
  auto svc = open();
  ASSERT_TRUE(svc);
  // The folder exists under one browser kind only, and that is enough to make the name
  // unavailable.
  fs::create_directories(svc->browsers().ProfilePathIn("edge", "acc-3"));  // a folder nobody stored
  EXPECT_EQ(svc->profileDirForUID("98765"), "98765");
  // This uid cannot be used as a folder name, so numbering takes over: acc-1 and acc-2 belong to
  // accounts and acc-3 is on disk, which leaves acc-4.
  EXPECT_EQ(svc->profileDirForUID("x1"), "acc-4");
  // The test has stored no account under acc-4, yet it is not handed out twice, so two accounts
  // being added at once cannot end up sharing a profile.
  EXPECT_EQ(svc->allocProfileDir(), "acc-5");
}

}  // namespace
}  // namespace vn::service
