// Every operation the page can call, given arguments it cannot use: each refusal names the
// operation, the argument's place and the type it should have, in Chinese, before anything
// runs; an account id the program does not have is refused as such.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <set>

#include "app/app.h"
#include "base/scratch_dir.h"

namespace vn::app {
namespace {

using vn::testing::ScratchDir;

class SilentShell : public Shell {
 public:
  void emitEvent(const std::string&, const Json&) override {}
  void showWindow() override {}
};

// The parameter types the operations take.
enum class Kind { Text, Flag, Int32, Int64, TextList, Object };

struct Signature {
  std::string name;
  std::vector<Kind> params;
};

using enum Kind;
const std::vector<Signature> kOperations = {
    {"GetEnv", {}},
    {"ListAccounts", {}},
    {"GetAccount", {Text}},
    {"UpdateAccount", {Text, Text}},
    {"RemoveAccount", {Text, Flag}},
    {"ReorderAccounts", {TextList}},
    {"SaveAccountSettings", {Text, Text}},
    {"OpenProfileDir", {Text}},
    {"StartAccount", {Text}},
    {"StartAccountMode", {Text, Text}},
    {"StopAccount", {Text}},
    {"StopAll", {}},
    {"StartAll", {}},
    {"StartAccounts", {TextList}},
    {"StopAccounts", {TextList}},
    {"ImportAccount", {Text, Text, Text, Text}},
    {"StartCapture", {}},
    {"CaptureStatus", {}},
    {"FinishCapture", {}},
    {"RecaptureCapture", {}},
    {"CancelCapture", {}},
    {"ListOperations", {}},
    {"CleanOrphans", {}},
    {"GetTasks", {}},
    {"MinimizeToTray", {}},
    {"QuitApp", {}},
    {"SetWindowTheme", {Flag}},
    {"TileWindows", {}},
    {"GetClientSettings", {}},
    {"SetBrowserSetting", {Text}},
    {"SetAppModeSetting", {Flag}},
    {"SignIn", {Text, Text, Flag}},
    {"SignOut", {}},
    {"GetSignInStatus", {}},
    {"SetServerURL", {Text}},
    {"SyncAccounts", {}},
    {"RemoveDeletedElsewhere", {Text, Flag}},
    {"KeepDeletedElsewhere", {Text}},
    {"AcknowledgeSyncNotice", {Text}},
    {"HealthEvents", {Text, Int64, Int64}},
    {"HealthSummary", {Int32}},
    {"HealthTimeline", {Int64, Int64}},
    {"CheckUpdate", {}},
    {"DownloadUpdate", {}},
    {"InstallUpdate", {Text}},
    {"LibEval", {Text, Text}},
    {"LibReady", {Text}},
    {"WsStats", {Text}},
    {"WsRecent", {Text, Int32}},
    {"GetThumbnails", {TextList, Int32}},
    {"OpenLiveView", {Text, Int32, Int32}},
    {"LiveFrameShown", {Text, Int64}},
    {"LiveViewInput", {Text, Object}},
    {"CloseLiveView", {Text}},
    {"IsWindowShown", {}},
    {"CancelResume", {}},
};

Json goodValue(Kind k) {
  switch (k) {
    case Text: return "a";
    case Flag: return true;
    case Int32: return 24;
    case Int64: return 1;
    case TextList: return Json::array({"a"});
    case Object: return Json{{"kind", "text"}, {"text", "a"}};
  }
  return nullptr;
}

struct Bad {
  Json value;
  std::string refusal;  // after "调用 <name> 的第 <n> 个参数"
};

std::vector<Bad> badValues(Kind k) {
  const std::string int32Range = " 应为 -2147483648 到 2147483647 之间的整数";
  switch (k) {
    case Text:
      return {{1, " 应为文本"}, {true, " 应为文本"}, {nullptr, " 应为文本"}, {1.5, " 应为文本"},
              {Json::object(), " 应为文本"}, {Json::array({"a"}), " 应为文本"}};
    case Flag:
      return {{"true", " 应为布尔值"}, {1, " 应为布尔值"}, {nullptr, " 应为布尔值"}};
    case Int32:
      return {{"24", " 应为整数"},           {true, " 应为整数"},
              {1.5, " 应为整数"},            {nullptr, " 应为整数"},
              {1e30, int32Range},           {-9007199254740991LL, int32Range},
              {2147483648LL, int32Range},   {Json::parse("18446744073709551615"), int32Range}};
    case Int64:
      return {{"1", " 应为整数"}, {1.5, " 应为整数"}, {nullptr, " 应为整数"}, {1e30, " 超出整数范围"},
              {Json::parse("18446744073709551615"), " 超出整数范围"}};
    case TextList:
      return {{"a", " 应为文本列表"},
              {Json::object(), " 应为文本列表"},
              {Json::array({1}), "的第 1 项 应为文本"},
              {Json::array({"a", nullptr}), "的第 2 项 应为文本"}};
    case Object:
      return {{"a", " 应为对象"}, {1, " 应为对象"}, {nullptr, " 应为对象"}, {Json::array(), " 应为对象"}};
  }
  return {};
}

class OperationArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
    std::ofstream(dir / "accounts.json", std::ios::binary)
        << R"([{"id": "a", "profileDir": "111", "uid": "111", "name": "甲", "order": 1}])";
    app.startup(std::make_shared<SilentShell>());
    ASSERT_NE(app.desktop(), nullptr);
  }
  void TearDown() override { app.shutdown(); }

  ScratchDir dir;
  ScratchDir keyDir;
  App app{dir.path()};
};

TEST_F(OperationArgumentsTest, TheTableCoversEveryOperation) {
  std::set<std::string> listed;
  for (const auto& op : kOperations) listed.insert(op.name);
  const auto names = app.operations().names();
  EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));
}

TEST_F(OperationArgumentsTest, AnArgumentOfTheWrongTypeOrOutOfRangeIsRefusedByPlaceAndType) {
  for (const auto& op : kOperations) {
    for (size_t place = 0; place < op.params.size(); ++place) {
      for (const auto& bad : badValues(op.params[place])) {
        Json args = Json::array();
        for (Kind k : op.params) args.push_back(goodValue(k));
        args[place] = bad.value;
        auto r = app.operations().call(op.name, args);
        ASSERT_FALSE(r) << op.name << args.dump();
        EXPECT_EQ(r.error().message(), fmt::format("调用 {} 的第 {} 个参数{}", op.name, place + 1, bad.refusal))
            << args.dump();
      }
    }
    // One argument too many, of any type.
    Json extra = Json::array();
    for (Kind k : op.params) extra.push_back(goodValue(k));
    extra.push_back(1);
    auto r = app.operations().call(op.name, extra);
    ASSERT_FALSE(r) << op.name;
    EXPECT_EQ(r.error().message(),
              fmt::format("调用 {} 需要 {} 个参数，收到 {} 个", op.name, op.params.size(), op.params.size() + 1));
  }
  EXPECT_FALSE(app.lifecycle().quitting()) << "a refused call ran";
}

TEST_F(OperationArgumentsTest, ArgumentsThatAreNoJsonArrayAreRefusedInWords) {
  for (const auto& [text, refusal] : std::vector<std::pair<std::string, std::string>>{
           {"[\"a\"", "调用 StopAccount 的参数不是有效的 JSON"},
           {"{\"id\": \"a\"}", "调用 StopAccount 的参数应为数组"},
           {"[1.5]", "调用 StopAccount 的第 1 个参数 应为文本"}}) {
    auto r = app.operations().callFromPage("StopAccount", text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), refusal);
  }
}

TEST_F(OperationArgumentsTest, SettingsTextThatIsNoJsonIsRefusedInWords) {
  auto r = app.operations().call("SaveAccountSettings", Json::array({"a", "{headless: true"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "设置格式错误: 不是有效的 JSON");
}

TEST_F(OperationArgumentsTest, AnAccountIdTheProgramDoesNotHaveIsRefused) {
  for (const auto& op : kOperations) {
    if (op.params.empty() || op.params[0] != Text) continue;
    static const std::set<std::string> notAnId = {"ImportAccount", "SetBrowserSetting", "SignIn", "SetServerURL",
                                                  "InstallUpdate", "AcknowledgeSyncNotice"};
    if (notAnId.contains(op.name)) continue;
    // A library call answers for any account without a page the same way: "账号未运行".
    if (op.name == "LibEval") continue;
    Json args = Json::array({"ghost"});
    for (size_t i = 1; i < op.params.size(); ++i) args.push_back(goodValue(op.params[i]));
    if (op.name == "SaveAccountSettings") args[1] = "{}";
    auto r = app.operations().call(op.name, args);
    ASSERT_FALSE(r) << op.name << " answered " << r->dump();
    EXPECT_EQ(r.error().message(), "账号不存在: ghost") << op.name;
  }
  // The account that exists but does not run is answered as such.
  auto stop = app.operations().call("StopAccount", Json::array({"a"}));
  EXPECT_TRUE(stop) << stop.error().message();
  auto ready = app.operations().call("LibReady", Json::array({"a"}));
  ASSERT_TRUE(ready) << ready.error().message();
  EXPECT_EQ(*ready, false);
  auto recent = app.operations().call("WsRecent", Json::array({"a", 5}));
  ASSERT_TRUE(recent) << recent.error().message();
  EXPECT_TRUE(recent->is_null());
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

TEST_F(OperationArgumentsTest, PageViewSizesOutOfTheirRangeAreRefusedAndAStoppedAccountHasNoLiveView) {
  struct Case {
    const char* name;
    Json args;
    std::string refusal;
  };
  const Case cases[] = {
      {"GetThumbnails", Json::array({Json::array({"a"}), 39}), "调用 GetThumbnails 的第 2 个参数 应为 40 到 800 之间的整数"},
      {"GetThumbnails", Json::array({Json::array({"a"}), 801}), "调用 GetThumbnails 的第 2 个参数 应为 40 到 800 之间的整数"},
      {"OpenLiveView", Json::array({"a", 0, 600}), "调用 OpenLiveView 的第 2 个参数 应为 1 到 8192 之间的整数"},
      {"OpenLiveView", Json::array({"a", 800, 8193}), "调用 OpenLiveView 的第 3 个参数 应为 1 到 8192 之间的整数"},
      {"OpenLiveView", Json::array({"a", 800, 600}), "账号未运行"},
      {"LiveViewInput", Json::array({"a", Json{{"kind", "text"}, {"text", "好"}}}), "实时画面未打开"},
  };
  for (const auto& c : cases) {
    auto r = app.operations().call(c.name, c.args);
    ASSERT_FALSE(r) << c.name << c.args.dump();
    EXPECT_EQ(r.error().message(), c.refusal) << c.args.dump();
  }
  // No picture for an account that does not run, and closing a view that is not open is no error.
  auto pictures = app.operations().call("GetThumbnails", Json::array({Json::array({"a", "ghost"}), 200}));
  ASSERT_TRUE(pictures) << pictures.error().message();
  EXPECT_EQ(*pictures, Json::object());
  EXPECT_TRUE(app.operations().call("CloseLiveView", Json::array({"a"})));
  auto shown = app.operations().call("IsWindowShown", Json::array());
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, true);
}

}  // namespace
}  // namespace vn::app
