#include "app/app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/base64.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "inject/assets.h"
#include "platform/process.h"
#include "platform/start_installer.h"

namespace vn::app {
namespace {

using vn::testing::ScratchDir;

// Stands in for the window and keeps what App sends it. Both overrides take the mutex, so a test
// that reads events or shows while calls may still arrive has to hold it too. The mutex is not
// recursive: holding it across a call that emits an event would block the test on itself.
class RecordingShell : public Shell {
 public:
  void emitEvent(const std::string& name, const Json& payload) override {
    std::lock_guard lk(mu);
    events.emplace_back(name, payload);
  }
  void showWindow() override {
    std::lock_guard lk(mu);
    ++shows;
  }
  std::mutex mu;
  std::vector<std::pair<std::string, Json>> events;
  int shows = 0;
};

// The directories and the shell are fixture members, while each test creates its App as a local,
// so the App is destroyed first and never outlives the files or the shell it was given.
class AppTest : public ::testing::Test {
 protected:
  // The key path has to be in the environment before a test body builds its App, and SetUp runs
  // ahead of the body. The key gets a directory of its own, apart from the data directory whose
  // contents the tests fill and inspect.
  void SetUp() override { ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1); }
  // The stream is a temporary, so it is flushed and closed by the end of the statement and an App
  // started on the next line reads the complete file.
  void writeAccounts(const std::string& json) { std::ofstream(dir / "accounts.json", std::ios::binary) << json; }
  // Enters the operation table with arguments that are already JSON. The size bound and the
  // parsing of argument text belong to callFromPage and are not exercised through this helper.
  Result<Json> call(App& app, std::string_view name, Json args = Json::array()) {
    return app.operations().call(name, args);
  }

  ScratchDir dir;
  ScratchDir keyDir;
  std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
};

// Ids, uids and names all differ, so a mix-up between the two accounts shows in whichever field a
// test compares. The order values put a first until a test reorders them.
constexpr const char* kTwoAccounts = R"([
  {"id": "a", "profileDir": "111", "uid": "111", "name": "甲", "order": 1},
  {"id": "b", "profileDir": "222", "uid": "222", "name": "乙", "order": 2}
])";

// The ready operations with arguments of the right shape.
const std::vector<std::pair<std::string, Json>> kReadyCalls = {
    {"ListAccounts", Json::array()},
    {"GetAccount", Json::array({"a"})},
    {"UpdateAccount", Json::array({"a", "x"})},
    {"RemoveAccount", Json::array({"a", true})},
    {"ReorderAccounts", Json::array({Json::array({"b", "a"})})},
    {"SaveAccountSettings", Json::array({"a", "{}"})},
    {"OpenProfileDir", Json::array({"a"})},
    {"StartAccount", Json::array({"a"})},
    {"StartAccountMode", Json::array({"a", "headless"})},
    {"StopAccount", Json::array({"a"})},
    {"StopAll", Json::array()},
    {"StartAll", Json::array()},
    {"StartAccounts", Json::array({Json::array({"a"})})},
    {"StopAccounts", Json::array({Json::array({"a"})})},
    {"TileWindows", Json::array()},
    {"ImportAccount", Json::array({"t", "微信", "", ""})},
    {"StartCapture", Json::array()},
    {"CaptureStatus", Json::array()},
    {"FinishCapture", Json::array()},
    {"RecaptureCapture", Json::array()},
    {"CancelCapture", Json::array()},
    {"CleanOrphans", Json::array()},
    {"HealthEvents", Json::array({"a", 1, 2})},
    {"HealthSummary", Json::array({24})},
    {"HealthTimeline", Json::array({1, 2})},
    {"LibEval", Json::array({"a", "1"})},
    {"LibReady", Json::array({"a"})},
    {"WsStats", Json::array({"a"})},
    {"WsRecent", Json::array({"a", 5})},
};

TEST_F(AppTest, BeforeStartupOnlyTheEnvironmentAnswers) {
  App app(dir.path());
  Json env = app.GetEnv();
  // The source tree's injection assets carry a version, so the key is there.
  const std::string injectVersion = inject::currentInjectVersion(dir.path());
  ASSERT_FALSE(injectVersion.empty());
  EXPECT_EQ(env, (Json{{"dataDir", dir.path()},
                       {"version", "1.0.20"},
                       {"browserPath", ""},
                       {"browserKind", ""},
                       {"injectVersion", injectVersion}}));
  // The window operations need no accounts; without a window they do nothing.
  for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"MinimizeToTray", Json::array()}, {"QuitApp", Json::array()}, {"SetWindowTheme", Json::array({true})}}) {
    auto r = call(app, name, args);
    ASSERT_TRUE(r) << name << ": " << r.error().message();
    EXPECT_TRUE(r->is_null()) << name;
  }
  EXPECT_FALSE(app.lifecycle().quitting());
  log::ScopedCapture cap;
  for (const auto& [name, args] : kReadyCalls) {
    auto r = call(app, name, args);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message(), "服务未就绪") << name;
  }
  EXPECT_TRUE(cap->contains("[ListAccounts] 未就绪: 服务未就绪"));
  EXPECT_TRUE(cap->contains("[LibEval] 未就绪: 服务未就绪"));
}

// The cause is taken from the environment and then expected, word for word, behind a common prefix
// in each refused operation, so the page and the operations must report the same failure.
TEST_F(AppTest, FailedStartupIsReportedByEveryReadyOperation) {
  const std::string damaged = "{not json";
  writeAccounts(damaged);
  App app(dir.path());
  app.startup(shell);
  Json env = app.GetEnv();
  ASSERT_TRUE(env.contains("error"));
  std::string cause = env["error"];
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The rest of the message is left open because it describes the parse error itself.
  EXPECT_EQ(cause.rfind("解析账号文件失败: ", 0), 0u) << cause;
  EXPECT_EQ(env["version"], "1.0.20");
  EXPECT_EQ(app.desktop(), nullptr);
  for (const auto& [name, args] : kReadyCalls) {
    auto r = call(app, name, args);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message(), "初始化失败: " + cause) << name;
  }
  std::ifstream in(dir / "accounts.json");
  // A failed start must not rewrite the account file: the user's damaged data has to stay byte for
  // byte as it was, or nothing could be recovered from it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);

  // GetTasks is not among the ready operations and still answers after the failed start. Its
  // result is a JSON string containing JSON text, hence the search in a string instead of a key
  // lookup.
  auto tasks = call(app, "GetTasks");
  ASSERT_TRUE(tasks) << tasks.error().message();
  EXPECT_NE(tasks->get<std::string>().find("\"tasks\""), std::string::npos);
}

// A process that looks like a browser this data directory's profile 12345 left behind: a
// shell waiting for its sleep. Returned once the sleep runs, because until the shell's child
// has replaced itself with sleep it is a second copy of the "browser".
std::shared_ptr<platform::Process> startLeftover(const std::string& dataDir) {
  platform::SpawnRequest req;
  req.executable = "/bin/sh";
  // The argument after the -c script becomes the shell's $0, so the profile path shows up in the
  // process's command line without affecting the script. The closing ":" gives the shell something
  // to do after sleep, which keeps it from replacing itself with sleep and losing that command
  // line.
  req.args = {"-c", "sleep 60; :", "--user-data-dir=" + dataDir + "/chrome-profiles/12345"};
  req.dieWithProgram = true;
  auto p = platform::Process::start(req);
  EXPECT_TRUE(p) << p.error().message();
  // ASSERT macros return without a value and cannot be used in a function that returns one, so
  // failures are recorded here and signalled by a null pointer, which callers must check.
  if (!p) return nullptr;
  // The kernel lists the child PIDs of the shell's main thread in this file. It stays empty until
  // the shell has forked, in which case the read below fails and the loop tries again.
  const std::string children = fmt::format("/proc/{0}/task/{0}/children", (*p)->pid());
  // 500 rounds of 10 ms give the shell about five seconds before the helper gives up.
  for (int i = 0; i < 500; ++i) {
    std::ifstream list(children);
    int child = 0;
    if (list >> child) {
      std::ifstream cmdline(fmt::format("/proc/{}/cmdline", child));
      std::string argv0;
      // Arguments in cmdline are separated by NUL bytes, so reading up to the first one yields
      // argv[0]. Between fork and exec that is still the shell's own name, and the loop goes on
      // waiting.
      std::getline(cmdline, argv0, '\0');
      if (argv0 == "sleep") return *p;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the shell never started its sleep";
  return nullptr;
}

TEST_F(AppTest, TemporaryFilesOfInterruptedWritesAreRemovedAtStart) {
  writeAccounts(kTwoAccounts);
  std::ofstream(dir / "settings.json") << "{}";
  // What a write cut off between creating its temporary file and the rename leaves behind.
  const std::string stale[] = {"accounts-2840312.tmp", "settings.json.77.tmp"};
  // The stale files hold a plausible account z. If one were read as data instead of being deleted,
  // the account count at the end of the test would no longer be 2.
  for (const auto& name : stale) std::ofstream(dir / name) << R"([{"id": "z", "uid": "999"}])";
  // Ends in .tmp but does not follow the naming of the two stale files, so it counts as the user's
  // own and has to survive.
  std::ofstream(dir / "notes.tmp") << "mine";
  log::ScopedCapture cap;
  App app(dir.path());
  app.startup(shell);
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const char* name : {"accounts.json", "settings.json", "notes.tmp"})
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  EXPECT_TRUE(cap->contains("[app] 已删除 2 个中断写入留下的临时文件: "));
  auto list = call(app, "ListAccounts");
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->size(), 2u);
}

TEST_F(AppTest, LeftoverBrowsersAreClosedAtStartAndOnRequest) {
  auto atStart = startLeftover(dir.path());
  ASSERT_TRUE(atStart);
  // Capturing starts before startup because the cleanup runs in the background and may log at any
  // moment after it.
  log::ScopedCapture cap;
  App app(dir.path());
  app.startup(shell);
  // In the background: the start-up does not wait for it.
  ASSERT_TRUE(atStart->waitFor(std::chrono::seconds(10))) << "the leftover of the last run is still there";
  // The process can be gone before its log line is written, so this polls for up to about two
  // seconds (200 times 10 ms). It returns true for exactly one occurrence; both a missing and a
  // repeated line fail.
  auto loggedOnce = [&](const std::string& line) {
    for (int i = 0; i < 200 && cap->count(line) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return cap->count(line) == 1;
  };
  EXPECT_TRUE(loggedOnce("[清理] 已关闭 1 个残留的游戏窗口"));
  EXPECT_TRUE(loggedOnce(fmt::format("[Chrome] 已清理遗留实例 PID {}（chrome / 12345）", atStart->pid())));

  // Started only after the start-up cleanup has logged its result, so that the count of 1 returned
  // below belongs to the requested cleanup.
  auto later = startLeftover(dir.path());
  ASSERT_TRUE(later);
  auto cleaned = call(app, "CleanOrphans");
  ASSERT_TRUE(cleaned) << cleaned.error().message();
  EXPECT_EQ(*cleaned, 1);
  EXPECT_TRUE(later->waitFor(std::chrono::seconds(10)));
  // The capture spans the whole test: one line from the start-up cleanup and one from the request
  // make 2.
  EXPECT_EQ(cap->count("[清理] 已关闭 1 个残留的游戏窗口"), 2u);

  // Nothing left: nothing to say.
  cleaned = call(app, "CleanOrphans");
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(*cleaned, 0);
  // Matches the bracketed tag alone, so any further cleanup line, whatever its count, would raise
  // the total. The [Chrome] line does not contain the tag and is not counted.
  EXPECT_EQ(cap->count("[清理]"), 2u);
}

TEST_F(AppTest, ListAccountsLogsOnlyWhenAccountsComeOrGo) {
  App app(dir.path());
  app.startup(shell);
  log::ScopedCapture cap;
  auto first = call(app, "ListAccounts");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, Json::array());
  // The first listing is logged even though it holds 0 accounts; the identical second one below
  // adds nothing.
  EXPECT_EQ(cap->count("[ListAccounts] 账号列表变动：0 个账号"), 1u);
  ASSERT_TRUE(call(app, "ListAccounts"));
  // Searches for the part of the line without a number, so a repeat with any account count would
  // be noticed.
  EXPECT_EQ(cap->count("账号列表变动"), 1u);

  // Accounts arrive behind the page's back (as a cloud sync would add them).
  account::Account added;
  added.UID = "333";
  added.Name = "丙";
  ASSERT_TRUE(app.desktop()->accounts().addAccount(added));
  auto listed = call(app, "ListAccounts");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["uid"], "333");
  EXPECT_EQ((*listed)[0]["state"], "stopped");
  EXPECT_EQ(cap->count("[ListAccounts] 账号列表变动：1 个账号"), 1u);

  // The account was added without an id, so the one it was given is read back from the listing for
  // the calls that follow.
  std::string id = (*listed)[0]["id"];
  ASSERT_TRUE(call(app, "UpdateAccount", Json::array({id, "新名字"})));
  ASSERT_TRUE(call(app, "ListAccounts"));
  EXPECT_EQ(cap->count("账号列表变动"), 2u);  // renaming is no change of the list

  ASSERT_TRUE(call(app, "RemoveAccount", Json::array({id, false})));
  ASSERT_TRUE(call(app, "ListAccounts"));
  // This text has now appeared twice: at the first, empty listing and again after the removal. The
  // line for 1 account lies between them and is counted separately.
  EXPECT_EQ(cap->count("[ListAccounts] 账号列表变动：0 个账号"), 2u);
}

TEST_F(AppTest, OperationsReachTheServiceWithTheirLogLinesAndWrappers) {
  writeAccounts(kTwoAccounts);
  App app(dir.path());
  app.startup(shell);
  log::ScopedCapture cap;

  auto got = call(app, "GetAccount", Json::array({"b"}));
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["name"], "乙");
  EXPECT_EQ(call(app, "GetAccount", Json::array({"zz"})).error().message(), "账号不存在: zz");

  ASSERT_TRUE(call(app, "ReorderAccounts", Json::array({Json::array({"b", "a"})})));
  EXPECT_TRUE(cap->contains("[ReorderAccounts] 收到请求: 2 个"));
  // An order consisting solely of unknown ids is refused, and the listing below confirms that the
  // earlier order, b before a, still holds.
  EXPECT_EQ(call(app, "ReorderAccounts", Json::array({Json::array({"q"})})).error().message(), "没有可排序的账号");
  EXPECT_TRUE(cap->contains("[ReorderAccounts] 失败: 没有可排序的账号"));
  auto list = call(app, "ListAccounts");
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0]["id"], "b");

  auto bad = call(app, "SaveAccountSettings", Json::array({"a", "not json"}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().rfind("设置格式错误: ", 0), 0u) << bad.error().message();
  // Settings that fail to parse must leave the stored ones alone; nothing was saved for a yet, so
  // it still has the defaults.
  EXPECT_EQ(app.desktop()->accounts().settingsOf("a"), accounts::Settings::defaults());
  ASSERT_TRUE(call(app, "SaveAccountSettings",
                   Json::array({"a", R"({"headless":true,"periods":[{"startAt":"01:00","stopAt":"02:00","enabled":true}]})"})));
  EXPECT_TRUE(app.desktop()->accounts().settingsOf("a").Headless);

  auto tiled = call(app, "TileWindows");
  ASSERT_TRUE(tiled) << tiled.error().message();
  // Having no window to tile is an ordinary outcome: the call succeeds and carries the message as
  // its result, not as an error.
  EXPECT_EQ(*tiled, "没有正在运行的窗口");
}

TEST_F(AppTest, ServiceCallbacksAndSecondLaunchBecomeEvents) {
  writeAccounts(kTwoAccounts);
  App app(dir.path());
  app.startup(shell);
  log::ScopedCapture cap;
  // Calls the session service's notification directly, which exercises the path from service to
  // log line and shell event without a running browser.
  app.desktop()->sessions().notifyClosedBySystem("a", "账号在别处登录");
  EXPECT_TRUE(cap->contains("[状态] 甲（a）账号在别处登录，已自动关闭游戏实例"));
  app.secondLaunch("/home/someone");
  EXPECT_TRUE(cap->contains("[vn-desktop] 检测到重复启动（工作目录 /home/someone），已把主窗口叫到前台"));

  // Taken only after both calls have returned, since emitEvent and showWindow lock the same mutex.
  std::lock_guard lk(shell->mu);
  ASSERT_EQ(shell->events.size(), 2u);
  EXPECT_EQ(shell->events[0].first, "vn:session-closed");
  EXPECT_EQ(shell->events[0].second, (Json{{"id", "a"}, {"name", "甲"}, {"reason", "账号在别处登录"}}));
  EXPECT_EQ(shell->events[1].first, "vn:shown");
  // The second launch accounts for the single show. Closing a session emits its event but does not
  // bring the window up.
  EXPECT_EQ(shell->shows, 1);
}

TEST_F(AppTest, HealthOperationsAnswerFromTheJournalAndRefuseBadWindows) {
  writeAccounts(kTwoAccounts);
  App app(dir.path());
  app.startup(shell);
  auto& journal = app.desktop()->health();
  // Time comes from the journal's own clock, so the recorded entries and the queried windows are
  // measured on the same scale.
  const int64_t now = journal.clock().nowUnixMs();
  // Online 3,000 s ago and closed 1,000 s ago: both fall inside the one-hour window of 3,600 s,
  // and the difference is the 2,000,000 ms of online time expected in the summary.
  journal.record({.at = now - 3'000'000, .type = health::EventType::Online, .id = "a"});
  journal.record({.at = now - 1'000'000, .type = health::EventType::Closed, .id = "a", .kind = "kick-out",
                  .reason = "其他终端登录（账号重复登录）"});

  auto events = call(app, "HealthEvents", Json::array({"a", now - 3'600'000, now}));
  ASSERT_TRUE(events) << events.error().message();
  ASSERT_EQ(events->size(), 2u);
  // The whole object is compared, so an extra field would fail the test. The account id is absent
  // because the query already named it.
  EXPECT_EQ((*events)[1], (Json{{"t", now - 1'000'000}, {"type", "closed"}, {"kind", "kick-out"},
                                {"reason", "其他终端登录（账号重复登录）"}}));

  auto summary = call(app, "HealthSummary", Json::array({1}));
  ASSERT_TRUE(summary) << summary.error().message();
  ASSERT_EQ((*summary)["accounts"].size(), 2u);
  const Json& a = (*summary)["accounts"][0];
  EXPECT_EQ(a["name"], "甲");
  EXPECT_EQ(a["onlineMs"], 2'000'000);
  EXPECT_EQ(a["spans"], Json::array({Json::array({now - 3'000'000, now - 1'000'000})}));
  EXPECT_EQ(a["closes"], (Json{{"kick-out", 1}}));
  EXPECT_EQ(a["lastClose"]["reason"], "其他终端登录（账号重复登录）");
  // Account b has no journal entries, yet it is listed with a null lastClose instead of being left
  // out.
  EXPECT_TRUE((*summary)["accounts"][1]["lastClose"].is_null());

  struct Case {
    std::string name;
    Json args;
    std::string error;
  };
  // The cases sit just outside the limits: an end 1 ms before its start, 32 days against a maximum
  // of 31, and 0 hours against a minimum of 1. The upper limit of 744 hours is the same 31 days
  // times 24. The LL suffix matters because 32 days are 2,764,800,000 ms, more than a 32-bit int
  // holds.
  const Case refused[] = {
      {"HealthEvents", Json::array({"nobody", 1, 2}), "账号不存在: nobody"},
      {"HealthEvents", Json::array({"a", now, now - 1}), "时间范围无效"},
      {"HealthTimeline", Json::array({now - 32 * 24 * 3'600'000LL, now}), "时间范围不能超过 31 天"},
      {"HealthSummary", Json::array({0}), "小时数应在 1 到 744 之间"},
  };
  for (const Case& c : refused) {
    auto r = call(app, c.name, c.args);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.error);
  }
}

TEST_F(AppTest, CallsWithWrongArgumentsAreRefusedNotCrashing) {
  App app(dir.path());
  app.startup(shell);
  struct Case {
    std::string name;
    Json args;
    std::string errorStart;
  };
  const Case cases[] = {
      {"NoSuchThing", Json::array(), "没有这个操作: NoSuchThing"},
      {"GetAccount", Json::array(), "调用 GetAccount 需要 1 个参数，收到 0 个"},
      {"GetAccount", Json::array({"a", "b"}), "调用 GetAccount 需要 1 个参数，收到 2 个"},
      {"GetAccount", Json::array({42}), "调用 GetAccount 的第 1 个参数 应为文本"},
      {"RemoveAccount", Json::array({"a", "yes"}), "调用 RemoveAccount 的第 2 个参数 应为布尔值"},
      {"ReorderAccounts", Json::array({"a"}), "调用 ReorderAccounts 的第 1 个参数 应为文本列表"},
      {"GetEnv", Json::object(), "调用 GetEnv 的参数应为数组"},
  };
  for (const auto& c : cases) {
    auto r = app.operations().call(c.name, c.args);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message().rfind(c.errorStart, 0), 0u) << r.error().message();
  }
  auto names = call(app, "ListOperations");
  ASSERT_TRUE(names);
  for (const char* op : {"GetEnv", "ListAccounts", "SaveAccountSettings", "ListOperations"}) {
    EXPECT_NE(std::find(names->begin(), names->end(), op), names->end()) << op;
  }
}

TEST_F(AppTest, ArgumentsFromThePageAreBoundedBeforeTheyAreParsed) {
  writeAccounts(kTwoAccounts);
  App app(dir.path());
  app.startup(shell);
  const OperationTable& ops = app.operations();
  // An argument text of exactly the bound still reaches the operation.
  const std::string prefix = R"([")", suffix = R"("])";
  std::string longestId(kMaxCallArgumentsBytes - prefix.size() - suffix.size(), 'i');
  auto atTheBound = ops.callFromPage("GetAccount", prefix + longestId + suffix);
  ASSERT_FALSE(atTheBound);
  EXPECT_EQ(atTheBound.error().message(), "账号不存在: " + longestId);

  struct Case {
    const char* name;
    std::string operation;
    std::string args;
    std::string error;
  } cases[] = {
      {"one byte over", "GetAccount", prefix + longestId + "i" + suffix,
       "调用 GetAccount 的参数过大（1048577 字节，上限 1048576 字节）"},
      {"a ten-megabyte name", "UpdateAccount", R"(["a", ")" + std::string(10 << 20, 'n') + suffix,
       "调用 UpdateAccount 的参数过大（10485769 字节，上限 1048576 字节）"},
      {"not JSON", "GetAccount", "[\"a\"", "调用 GetAccount 的参数不是有效的 JSON"},
      {"no arguments", "GetAccount", "", "调用 GetAccount 需要 1 个参数，收到 0 个"},
  };
  for (const auto& c : cases) {
    auto r = ops.callFromPage(c.operation, c.args);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message().substr(0, c.error.size()), c.error) << c.name;
  }
  auto kept = call(app, "GetAccount", Json::array({"a"}));
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["name"], "甲");
  // A credential far larger than any real one (well within the call's bound) is not stored.
  std::string hugeUid(512 * 1024, '9');
  std::string token = base64::encode("7,webgame,x,wss://a/ws,1700000000000,zh,0,0,0,9001," + hugeUid);
  EXPECT_FALSE(call(app, "ImportAccount", Json::array({token, "微信", "", ""})));
  EXPECT_EQ(call(app, "ListAccounts")->size(), 2u);
  auto renamed = ops.callFromPage("UpdateAccount", R"(["a", "新名字"])");
  ASSERT_TRUE(renamed) << renamed.error().message();
  EXPECT_EQ((*call(app, "GetAccount", Json::array({"a"})))["name"], "新名字");
}

TEST_F(AppTest, TheEnvironmentNoticesCredentialsTheKeyCannotOpenUntilTheyAreReplaced) {
  // Sealed bytes of the right shape that no key opens, as after a lost or replaced key file.
  const std::string sealed = "vnp1:" + base64::encode("\x01" + std::string(40, 'x'));
  writeAccounts(R"([
    {"id": "a", "profileDir": "111", "uid": "111", "name": "甲", "serverInfoToken": ")" + sealed + R"(", "order": 1},
    {"id": "b", "profileDir": "222", "uid": "222", "name": "乙", "order": 2}
  ])");
  App app(dir.path());
  EXPECT_FALSE(app.GetEnv().contains("notices"));  // no service yet
  app.startup(shell);
  Json env = app.GetEnv();
  ASSERT_TRUE(env.contains("notices")) << env.dump();
  // Account b has no stored credential and must not be reported; a single notice covers the
  // affected accounts and gives their number and names.
  ASSERT_EQ(env["notices"].size(), 1u);
  EXPECT_EQ(env["notices"][0]["kind"], "credentials-unreadable");
  const std::string message = env["notices"][0]["message"];
  EXPECT_EQ(message.rfind("1 个账号（甲）保存的登录凭证无法用当前的凭据密钥解开", 0), 0u) << message;
  // The message has to name the key file actually in use, here the path set through the
  // environment in SetUp, so the user knows which file to restore.
  EXPECT_NE(message.find(keyDir / "protect.key"), std::string::npos) << message;

  // This token ends in 111, the uid of account a, so the import replaces the unreadable
  // credential. The notice must then disappear without a restart, which shows that GetEnv reflects
  // the current state.
  std::string token = base64::encode("s7,webgame,x,wss://game.example/ws,1700000000000,a,b,c,d,111,111");
  auto imported = call(app, "ImportAccount", Json::array({token, "微信", "", ""}));
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_FALSE(app.GetEnv().contains("notices")) << app.GetEnv().dump();
}

TEST_F(AppTest, AnUpdateThatDidNotInstallIsNoticedBeforeAndAfterTheComponentsStart) {
  writeAccounts(kTwoAccounts);
  ::setenv(platform::kInstallFailedVariable, "126", 1);
  App app(dir.path());
  EXPECT_EQ(std::getenv(platform::kInstallFailedVariable), nullptr);
  for (bool started : {false, true}) {
    SCOPED_TRACE(started ? "started" : "not started");
    if (started) app.startup(shell);
    Json env = app.GetEnv();
    ASSERT_TRUE(env.contains("notices")) << env.dump();
    ASSERT_EQ(env["notices"].size(), 1u);
    EXPECT_EQ(env["notices"][0]["kind"], "update-not-installed");
  }
  EXPECT_FALSE(App(dir.path()).GetEnv().contains("notices")) << "only the run that was started again is told";
}

TEST_F(AppTest, AnUnreadableSettingsFileIsKeptAsideAndTheUserIsTold) {
  writeAccounts(kTwoAccounts);
  // Valid JSON with a string where headless should be a boolean. One wrong value for a makes the
  // file unreadable as a whole, so b's settings are at stake too.
  const std::string damaged = R"({"a": {"headless": "yes"}, "b": {"powerSaving": true}})";
  std::ofstream(dir / "settings.json") << damaged;
  App app(dir.path());
  app.startup(shell);
  Json env = app.GetEnv();
  ASSERT_TRUE(env.contains("notices")) << env.dump();
  ASSERT_EQ(env["notices"].size(), 1u);
  EXPECT_EQ(env["notices"][0]["kind"], "settings-unreadable");
  const std::string message = env["notices"][0]["message"];
  std::string copy;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    // The copy's name has a suffix the test cannot predict, so it is found by its prefix.
    if (e.path().filename().string().starts_with("settings.json.unreadable-")) copy = e.path().string();
  }
  // Needed before the search below: an empty string is found in any text, and the check would pass
  // without a copy.
  ASSERT_FALSE(copy.empty());
  EXPECT_NE(message.find(copy), std::string::npos) << message;
  std::ifstream in(copy);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), damaged);

  // A save of one account's settings no longer takes the others' with it unseen: the copy stays.
  ASSERT_TRUE(call(app, "SaveAccountSettings", Json::array({"a", R"({"headless": true, "periods": [{"startAt": "08:00", "stopAt": "23:00", "enabled": false}]})"})));
  EXPECT_TRUE(std::filesystem::exists(copy));
}

TEST_F(AppTest, DamagedDataFilesAreKeptAsideAndTheUserIsToldOfEach) {
  writeAccounts(kTwoAccounts);
  std::filesystem::create_directories(dir / "desktop");
  const std::pair<const char*, const char*> damaged[] = {
      {"user.json", R"({"v":2,"user_id":"x","username":"alice"})"},
      {"app.json", R"({"server_url":7})"},
      {"last.json", "{"},
      {"login.json", R"({"v":2,"username":["a"]})"},
  };
  for (const auto& [name, text] : damaged) std::ofstream(dir / ("desktop/" + std::string(name))) << text;
  App app(dir.path());
  app.startup(shell);
  Json env = app.GetEnv();
  ASSERT_TRUE(env.contains("notices")) << env.dump();
  ASSERT_EQ(env["notices"].size(), std::size(damaged)) << env.dump();
  for (const auto& [name, text] : damaged) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(std::filesystem::exists(dir / ("desktop/" + std::string(name))));
    bool told = false;
    for (const auto& n : env["notices"]) {
      told = told || (n["kind"] == "data-file-damaged" && n["message"].get<std::string>().find(name) != std::string::npos);
    }
    EXPECT_TRUE(told) << env.dump();
  }
}

TEST_F(AppTest, StartRequestsAreLoggedAndRefusalsReturned) {
  writeAccounts(kTwoAccounts);
  App app(dir.path());
  log::ScopedCapture cap;
  // Called before startup on purpose: the refusal is logged as not ready, and the same operation
  // is tried again once the services run.
  ASSERT_FALSE(call(app, "StartAccount", Json::array({"a"})));
  EXPECT_TRUE(cap->contains("[StartAccount] 未就绪: 服务未就绪"));
  app.startup(shell);

  // An unknown id takes the request through logging and lookup but ends before any browser would
  // be launched.
  auto unknown = call(app, "StartAccount", Json::array({"zz"}));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "账号不存在: zz");
  EXPECT_TRUE(cap->contains("[StartAccount] 收到请求: zz"));
  EXPECT_TRUE(cap->contains("[StartAccount] 失败: 账号不存在: zz"));
  ASSERT_FALSE(call(app, "StartAccountMode", Json::array({"zz", "Headless"})));
  // The mode is logged exactly as the caller wrote it, capital letter included.
  EXPECT_TRUE(cap->contains("[StartAccountMode] 收到请求: zz mode=Headless"));
  EXPECT_TRUE(cap->contains("[StartAccountMode] 失败: 账号不存在: zz"));

  auto imported = call(app, "ImportAccount", Json::array({"garbage-garbage-garbage", "微信", "", ""}));
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().message(), "凭证无法识别，请确认复制的是完整的服务器凭证");
  // With nothing running, stopping everything succeeds and returns null.
  auto stopped = call(app, "StopAll");
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->is_null());
}

}  // namespace
}  // namespace vn::app
