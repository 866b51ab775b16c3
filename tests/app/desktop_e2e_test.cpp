// Starts the real vn-desktop program on an X display and drives its page over the DevTools
// protocol, exactly as the page itself uses the bridge: window.vnApp.<Operation>().
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "app/startup_paths.h"
#include "base/base64.h"
#include "base/scratch_dir.h"
#include "cdp/client.h"
#include "cdp/discovery.h"
#include "platform/process.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using std::chrono::steady_clock;
using vn::testing::ScratchDir;

constexpr auto kStartDeadline = std::chrono::seconds(45);

int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// $VN_BUILD_DIR/app/vn-desktop; without the variable, the build tree this test runs from.
std::string programPath() {
  if (const char* build = std::getenv("VN_BUILD_DIR"); build && *build) return std::string(build) + "/app/vn-desktop";
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);  // <build>/tests/app/<test>
  return (self.parent_path().parent_path().parent_path() / "app" / "vn-desktop").string();
}

// Polls until check() is true or the deadline passes.
template <class F>
bool eventually(F check, std::chrono::seconds within = std::chrono::seconds(20)) {
  auto deadline = steady_clock::now() + within;
  while (steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return check();
}

std::string readDailyLogs(const std::string& dataDir) {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dataDir + "/logs/desktop", ec)) {
    std::ifstream in(e.path());
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

// One running copy of the program; killed with everything it started when the test ends.
class Program {
 public:
  Program(std::vector<std::string> args, int debugPort) {
    if (debugPort > 0) {
      ::setenv("QTWEBENGINE_REMOTE_DEBUGGING", std::to_string(debugPort).c_str(), 1);
    } else {
      ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    }
    platform::SpawnRequest req;
    req.executable = programPath();
    req.args = std::move(args);
    req.captureStderr = true;
    req.dieWithProgram = true;
    auto p = platform::Process::start(req);
    ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    EXPECT_TRUE(p) << p.error().message();
    if (p) proc_ = *p;
  }
  ~Program() {
    if (!proc_) return;
    proc_->killTree();
    proc_->wait();
  }
  platform::Process* operator->() { return proc_.get(); }
  explicit operator bool() const { return proc_ != nullptr; }

 private:
  std::shared_ptr<platform::Process> proc_;
};

// The DevTools connection to the program's own page, once the bridge shim is in place.
std::shared_ptr<cdp::Client> connectToPage(int port) {
  auto deadline = steady_clock::now() + kStartDeadline;
  std::shared_ptr<cdp::Client> client;
  while (!client && steady_clock::now() < deadline) {
    if (auto pages = cdp::ListPages(port)) {
      for (const auto& p : *pages) {
        if (p.Type != "page" || !p.URL.starts_with("qrc:/frontend/index.html")) continue;
        if (auto c = cdp::Dial(Context::withTimeout(std::chrono::seconds(5)), p.WebSocketDebuggerURL)) client = *c;
      }
    }
    if (!client) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!client) return nullptr;
  bool shimReady = eventually([&] {
    auto t = client->Evaluate(Context::withTimeout(std::chrono::seconds(5)), "typeof window.vnApp");
    return t && *t == "\"object\"";
  });
  return shimReady ? client : nullptr;
}

Result<Json> evaluate(cdp::Client& client, const std::string& expression) {
  auto raw = client.Evaluate(Context::withTimeout(std::chrono::seconds(20)), expression);
  if (!raw) return fail(raw.error());
  if (raw->empty()) return Json();
  return Json::parse(*raw);
}

// Settles a bridge call inside the page into {ok, value} or {ok: false, isError, message}.
std::string settled(const std::string& call) {
  return "(" + call +
         ").then(v => ({ok: true, value: v}), e => ({ok: false, isError: e instanceof Error, message: e.message}))";
}

std::vector<std::string> keysOf(const Json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

class DesktopE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the suite runs under xvfb-run)";
    ASSERT_TRUE(fs::exists(programPath())) << programPath();
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
  }
  // The programs were killed, not closed: their lock file and socket stay behind.
  void TearDown() override {
    std::string id = singleInstanceID(data.path());
    std::error_code ec;
    fs::remove(fs::temp_directory_path() / (id + ".lock"), ec);
    fs::remove(fs::temp_directory_path() / id, ec);
  }
  void writeAccounts(const std::string& text) { std::ofstream(data / "accounts.json", std::ios::binary) << text; }

  ScratchDir data;
  ScratchDir keyDir;
};

TEST_F(DesktopE2E, PageReachesTheProgramAndASecondCopyOnlyBringsTheWindowForward) {
  const int64_t created = 1'700'000'000'000;
  std::string token = base64::encode(fmt::format("s7,webgame,x,wss://game.example/ws,{},a,b,c,d,111,111", created));
  writeAccounts(fmt::format(R"([
    {{"id": "a", "profileDir": "111", "uid": "111", "name": "甲", "serverInfoToken": "{}", "order": 2}},
    {{"id": "b", "profileDir": "222", "uid": "222", "name": "乙", "order": 1}}
  ])",
                            token));
  const int port = freePort();
  Program first({"--data-dir", data.path()}, port);
  ASSERT_TRUE(first);
  auto page = connectToPage(port);
  ASSERT_TRUE(page) << first->stderrText();

  auto env = evaluate(*page, "window.vnApp.GetEnv()");
  ASSERT_TRUE(env) << env.error().message();
  EXPECT_EQ((*env)["version"], "1.0.20");
  EXPECT_EQ((*env)["dataDir"], data.path());
  EXPECT_TRUE(env->contains("browserPath") && env->contains("browserKind"));
  EXPECT_FALSE(env->contains("error"));

  auto list = evaluate(*page, "window.vnApp.ListAccounts()");
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0]["id"], "b");  // display order
  EXPECT_EQ(keysOf((*list)[1]),
            (std::vector<std::string>{"id", "profileDir", "uid", "name", "serverId", "lastLoginAt", "serverInfoToken",
                                      "tokenExpireAt", "order", "state", "port", "scene", "tokenOk", "credentialExpireAt",
                                      "loginMethod", "settings"}));
  EXPECT_EQ((*list)[1]["serverInfoToken"], token);
  EXPECT_EQ((*list)[1]["loginMethod"], "微信");
  EXPECT_EQ((*list)[1]["credentialExpireAt"], created + 2'592'000'000);
  EXPECT_EQ((*list)[1]["state"], "stopped");

  // Failures reject with an Error carrying the program's text; arguments travel in order.
  auto missing = evaluate(*page, settled("window.vnApp.GetAccount('nope')"));
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_EQ(*missing, (Json{{"ok", false}, {"isError", true}, {"message", "账号不存在: nope"}}));
  auto renamed = evaluate(*page, settled("window.vnApp.UpdateAccount('b', '新名字')"));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed, (Json{{"ok", true}, {"value", nullptr}}));
  auto got = evaluate(*page, "window.vnApp.GetAccount('b')");
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["name"], "新名字");

  // A second copy on the same folder, spelled differently, hands over and ends.
  ASSERT_TRUE(evaluate(*page, "window.__shown = 0; window.vnEvents.on('vn:shown', () => window.__shown++); true"));
  {
    Program second({"--data-dir=" + data.path() + "/"}, 0);
    ASSERT_TRUE(second);
    auto status = second->waitFor(std::chrono::seconds(30));
    ASSERT_TRUE(status) << "the second copy kept running";
    EXPECT_TRUE(status->success()) << status->describe();
  }
  std::string line = "[vn-desktop] 检测到重复启动（工作目录 " + fs::current_path().string() + "），已把主窗口叫到前台";
  EXPECT_TRUE(eventually([&] { return readDailyLogs(data.path()).find(line) != std::string::npos; }))
      << readDailyLogs(data.path());
  EXPECT_TRUE(eventually([&] {
    auto shown = evaluate(*page, "window.__shown");
    return shown && *shown == 1;
  }));
  EXPECT_FALSE(first->exited());
}

TEST_F(DesktopE2E, DamagedAccountFileStillOpensTheWindowAndReportsWhy) {
  writeAccounts("[{\"id\": ");
  const int port = freePort();
  Program program({"-data-dir", data.path()}, port);
  ASSERT_TRUE(program);
  auto page = connectToPage(port);
  ASSERT_TRUE(page) << program->stderrText();

  auto env = evaluate(*page, "window.vnApp.GetEnv()");
  ASSERT_TRUE(env) << env.error().message();
  ASSERT_TRUE(env->contains("error")) << env->dump();
  std::string cause = (*env)["error"];
  EXPECT_EQ(cause.rfind("解析账号文件失败: ", 0), 0u) << cause;
  auto list = evaluate(*page, settled("window.vnApp.ListAccounts()"));
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)["message"], "初始化失败: " + cause);
}

}  // namespace
}  // namespace vn::app
