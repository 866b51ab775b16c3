// Registering the scripts with a page, against a scripted DevTools endpoint: what is sent, and
// which description and error come back when loading or registering fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "base/scratch_dir.h"
#include "cdp/client.h"
#include "inject/assets.h"
#include "inject/login_script.h"
#include "inject/page_inject.h"
#include "inject/program_path.h"
#include "support/loopback/fake_cdp_peer.h"

namespace vn::inject {
namespace {

using nlohmann::json;
using testsupport::FakeCdpPeer;

constexpr std::string_view kRegister = "Page.addScriptToEvaluateOnNewDocument";

// Connects a real client to the scripted peer, which records what it receives. Tests judge an
// injection by the sources the peer was sent.
class PageInjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A variable set in the shell running the tests could otherwise affect the assets. The
    // temporary string supplies the terminated text that unsetenv needs and lives until the call
    // returns.
    for (const AssetSpec& a : kAllAssets) ::unsetenv(std::string(a.envVar).c_str());
    auto dialled = cdp::Dial(Context::withTimeout(std::chrono::seconds(5)), peer.url());
    ASSERT_TRUE(dialled) << dialled.error().message();
    client = *dialled;
  }

  // The sources registered so far.
  std::vector<std::string> registered() const {
    // Keeps the order of arrival and skips messages that aren't JSON or carry another method.
    std::vector<std::string> out;
    for (const auto& text : peer.received()) {
      auto m = json::parse(text, nullptr, false);
      if (!m.is_discarded() && m.value("method", "") == kRegister) out.push_back(m["params"]["source"]);
    }
    return out;
  }

  // Declared before the peer because the peer's handler reads it: members are destroyed in reverse
  // order, so the flag outlives the handler. It is atomic as the handler may run on another thread
  // than the test.
  std::atomic<bool> refuseRegistration{false};
  FakeCdpPeer peer{[this](const json& command, FakeCdpPeer& p) {
    if (refuseRegistration && command.value("method", "") == kRegister) {
      p.replyError(command["id"], -32000, "Target closed");
    } else {
      p.reply(command["id"], {{"identifier", "1"}});
    }
  }};
  std::shared_ptr<cdp::Client> client;
  testing::ScratchDir data;
  // An empty program path, in force for the test's lifetime, keeps the assets from being looked up
  // beside the test program.
  ScopedProgramPathOverride noProgram{std::filesystem::path()};
};

TEST_F(PageInjectTest, LoginScriptNeedsAToken) {
  auto empty = InjectLogin(*client, {"", "1", "ws://x", "webgame", "", ""});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "token 为空");

  const LoginValues values{"VE9LRU4tMTIzNDU2Nzg5MA==", "1", "ws://x/ws/1", "webgame", "", ""};
  ASSERT_TRUE(InjectLogin(*client, values));
  // Exactly one source also proves that the call with the empty token registered nothing.
  EXPECT_EQ(registered(), std::vector<std::string>{LoginScript(values)});
}

TEST_F(PageInjectTest, PanelAndLibraryReportTheirSourceAndFailures) {
  const auto pkg = std::filesystem::path(data.path()) / "desktop" / "pkg" / "assets";
  std::filesystem::create_directories(pkg);
  std::string lib = "window.__VN_LIB = {ready: true};\n";
  // Padding to 3000 bytes fixes the size shown in the description below: 3000 / 1024 is 2.9, cut
  // to "2KB".
  lib.resize(3000, ' ');
  std::ofstream(pkg / "lib.built.js") << lib;

  auto panel = InjectGamePanel(*client, data.path());
  ASSERT_FALSE(panel.status);
  EXPECT_EQ(panel.source, "");
  // rfind with position 0 matches just at the start, so this checks the message's prefix and
  // leaves its remainder open.
  EXPECT_EQ(panel.status.error().message().rfind("注入产物缺失：game-panel.js。", 0), 0u);
  EXPECT_TRUE(registered().empty()) << "nothing registered without a panel";

  auto injected = InjectLib(*client, data.path());
  ASSERT_TRUE(injected.status) << injected.status.error().message();
  EXPECT_EQ(injected.source, "磁盘 " + (pkg / "lib.built.js").string() + " 2KB");
  EXPECT_EQ(registered(), std::vector<std::string>{lib});

  // From here the peer answers registrations with an error, so loading still succeeds and the
  // failure comes from the page alone.
  refuseRegistration = true;
  auto refused = InjectLib(*client, data.path());
  ASSERT_FALSE(refused.status);
  EXPECT_EQ(refused.source, injected.source) << "the source is known even when the page refuses it";
  EXPECT_NE(refused.status.error().message().find("Target closed"), std::string::npos);
}

}  // namespace
}  // namespace vn::inject
