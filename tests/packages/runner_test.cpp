// One check of the package updater at a time, against an in-memory source: which version
// counts as local, what is installed, what is refused (and that nothing changes then), the
// one re-authentication per check, notes logged once, and the hourly loop on a manual clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>

#include "base/atomic_file.h"
#include "base/task.h"
#include "cloud/api_error.h"
#include "cloud/signin_files.h"
#include "packages/runner_fixture.h"
#include "support/signing/test_signer.h"
#include "support/wait_until.h"

namespace vn::packages {
namespace {

namespace fs = std::filesystem;
using testsupport::assetSet;
using testsupport::buildPackage;

class RunnerTest : public ::testing::Test, public RunnerFixture {};

TEST_F(RunnerTest, InstallsANewerPackageThatTheNextStartUses) {
  ship("0.1.0");
  const auto set = assetSet("0.2.0", "from the cloud");
  source_->publish("0.2.0", buildPackage(set));
  auto runner = makeRunner();

  auto r = runner->Check();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(log_->contains("[注入包] 发现新版本 0.2.0（本地 0.1.0），开始下载 panel.zip"));
  EXPECT_TRUE(log_->contains("[注入包] ✅ 已更新到 0.2.0（panel.zip）；运行中的账号不受影响，下次启动/重新注入后生效"));
  EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());

  // The asset search of the next start takes the installed package over the shipped one.
  auto active = inject::ActiveAssetsDir(dataDir_);
  ASSERT_TRUE(active) << active.error().message();
  EXPECT_EQ(fs::canonical(*active), fs::canonical(dirs_.assets));
  auto lib = inject::LoadLibJS(dataDir_);
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->content, set.at("lib.built.js"));
  EXPECT_EQ(inject::currentInjectVersion(dataDir_), "0.2.0");

  auto stamp = readFile(dirs_.stamp.string());
  ASSERT_TRUE(stamp);
  EXPECT_EQ(*stamp, "{\n  \"injectVersion\": \"0.2.0\",\n  \"name\": \"panel.zip\",\n  \"key\": \"vn-inject\",\n"
                    "  \"sha256\": \"" + sha256Hex(buildPackage(set)) + "\",\n  \"installedAt\": \"" +
                        cloud::rfc3339Local(clock_->now()) + "\"\n}\n");

  // Up to date from now on; the note is logged once however often it recurs.
  ASSERT_TRUE(runner->Check());
  ASSERT_TRUE(runner->Check());
  EXPECT_EQ(log_->count("[注入包] 已是最新（本地 0.2.0，服务器 0.2.0）"), 1u);
  EXPECT_EQ(source_->downloads(), 1);
}

TEST_F(RunnerTest, LocalVersionComesFromTheInstalledShippedOrActiveAssets) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    const char* serverVersion;
    std::vector<std::string> logged;
    const char* installedAfter;  // "": no installed package
  };
  const std::string devDir = (fs::path(scratch_.path()) / "dev").string();
  const Case cases[] = {
      {"an older download under newer shipped files goes",
       [&] { ship("0.0.9"), install("0.0.8"); }, "0.0.9",
       {"[注入包] 本地下载包 0.0.8 不高于随安装包的 0.0.9，删除（避免旧包压住新安装资源）",
        "[注入包] 已是最新（本地 0.0.9，服务器 0.0.9）"},
       ""},
      {"an installed package newer than the shipped one counts", [&] { ship("0.1.0"), install("1.2"); }, "v1.2.0",
       {"[注入包] 已是最新（本地 1.2，服务器 v1.2.0）"}, "1.2"},
      {"a tampered download goes",
       [&] {
         ship("0.1.0"), install("0.5.0");
         std::ofstream(dirs_.assets / "tasks.json", std::ios::app) << "changed";
       },
       "0.1.0", {"[注入包] 本地下载包不合格（tasks.json sha256 与 manifest 不符），删除并回退随安装包资源"}, ""},
      {"a download of the old format goes", [&] { ship("0.1.0"), install(""); }, "0.1.0",
       {"[注入包] 本地下载包缺少 injectVersion（旧格式），删除"}, ""},
      {"nothing anywhere: take the server's", [] {}, "0.3.0",
       {"[注入包] 本机没有可用的注入产物，将从服务器拉取最新版本", "[注入包] 发现新版本 0.3.0（本地 0.0.0）"}, "0.3.0"},
      {"shipped files without their manifest: take the server's",
       [&] {
         ship("0.1.0");
         fs::remove(programDir_ / "assets" / "manifest.json");
       },
       "0.3.0",
       {"[注入包] 本地注入资源不完整（" + (programDir_ / "assets").string() + "），将从服务器拉取最新版本",
        "[注入包] 发现新版本 0.3.0（本地 0.0.0）"},
       "0.3.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(programDir_ / "assets");
    fs::remove_all(dirs_.root);
    source_->reset();
    log_->clear();
    c.setUp();
    source_->publish(c.serverVersion, buildPackage(assetSet(c.serverVersion)));
    auto r = makeRunner()->Check();
    ASSERT_TRUE(r) << r.error().message();
    for (const auto& line : c.logged) EXPECT_TRUE(log_->contains(line)) << line << "\n" << ::testing::PrintToString(log_->lines());
    EXPECT_EQ(installedVersion(), c.installedAfter);
  }
}

TEST_F(RunnerTest, ADevelopmentLayoutWithoutManifestIsLeftAlone) {
  const fs::path dev = fs::path(scratch_.path()) / "dev";
  auto set = assetSet("0.0.1");
  set.erase("manifest.json");
  testsupport::writeAssetDir(dev, set);
  ::setenv("VN_PANEL_JS", (dev / "game-panel.js").c_str(), 1);
  source_->publish("0.3.0", buildPackage(assetSet("0.3.0")));
  auto r = makeRunner()->Check();
  ::unsetenv("VN_PANEL_JS");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(log_->contains("[注入包] 本地注入版本未知（开发形态没有 manifest.json），跳过自动更新"));
  EXPECT_EQ(source_->lists(), 0);
}

TEST_F(RunnerTest, RefusedPackagesLeaveTheInstalledOneAndNoLeftovers) {
  testsupport::TestSigner signer, stranger;
  struct Case {
    const char* what;
    std::function<void()> publish;
    std::string error;
    bool signingKey = false;
    int downloads = 1;
  };
  auto publishBent = [&](const std::string& bytes, std::function<void(cloud::Package&)> bend) {
    bend(source_->publish("0.2.0", bytes));
  };
  const std::string good = buildPackage(assetSet("0.2.0"));
  auto slip = testsupport::packageEntries(assetSet("0.2.0"));
  slip[0].name = "assets/../x.js";
  const Case cases[] = {
      {"no sha256", [&] { publishBent(good, [](auto& p) { p.SHA256 = ""; }); }, "服务器未提供 sha256，拒绝安装"},
      {"no size", [&] { publishBent(good, [](auto& p) { p.Size = 0; }); }, "服务器未提供包大小，拒绝安装"},
      {"size differs", [&] { publishBent(good, [](auto& p) { p.Size += 1; }); },
       fmt::format("包大小不符：下载 {} 字节，服务器声明 {} 字节", good.size(), good.size() + 1)},
      {"digest differs", [&] { publishBent(good, [](auto& p) { p.SHA256 = std::string(64, 'A'); }); },
       fmt::format("包 sha256 不符：下载 {}，服务器声明 {}", sha256Hex(good), std::string(64, 'A'))},
      {"zip-slip", [&] { source_->publish("0.2.0", testsupport::buildZip(slip)); },
       "校验/解压注入包失败: 包内出现非法条目名: \"assets/../x.js\""},
      {"manifest disagrees", [&] { source_->publish("0.2.0", buildPackage(assetSet("0.2.1"))); },
       "校验/解压注入包失败: 包内 injectVersion \"0.2.1\" 与服务器声明的 \"0.2.0\" 不一致"},
      {"plain http", [&] { publishBent(good, [](auto& p) { p.URL = "http://cloud.example/p.zip"; }); },
       "下载注入包失败: 下载地址必须使用 https（本机地址除外）: http://cloud.example/p.zip", false, 0},
      {"download fails", [&] { publishBent(good, [](auto& p) { p.URL += "?gone"; }); }, "下载注入包失败: 404 Not Found"},
      {"unsigned while a key ships", [&] { source_->publish("0.2.0", good); }, "缺少签名，拒绝安装", true},
      {"signed by another key",
       [&] { publishBent(good, [&](auto& p) { p.Signature = stranger.signFile(good); }); }, "签名校验失败，拒绝安装", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dirs_.root);
    fs::remove(programDir_ / "update-signing-key.pem");
    if (c.signingKey) signer.installPublicKey(programDir_);
    source_->reset();
    install("0.1.0");
    c.publish();
    auto r = makeRunner()->Check();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(installedVersion(), "0.1.0");
    EXPECT_TRUE(inject::VerifyAssetsDir(dirs_.assets));
    EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
    EXPECT_FALSE(fs::exists(dirs_.root / "x.js"));
    EXPECT_EQ(source_->downloads(), c.downloads);
  }
}

TEST_F(RunnerTest, ASignedPackageInstallsWhenAKeyShips) {
  testsupport::TestSigner signer;
  signer.installPublicKey(programDir_);
  const std::string bytes = buildPackage(assetSet("0.2.0"));
  source_->publish("0.2.0", bytes).Signature = signer.signFile(bytes);
  auto r = makeRunner()->Check();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(installedVersion(), "0.2.0");

  std::ofstream(programDir_ / "update-signing-key.pem", std::ios::trunc) << "broken";
  source_->publish("0.3.0", buildPackage(assetSet("0.3.0")));
  EXPECT_FALSE(makeRunner()->Check()) << "a key that does not load refuses rather than skips the check";
  EXPECT_EQ(installedVersion(), "0.2.0");
}

TEST_F(RunnerTest, TheSignInIsRepairedOncePerCheck) {
  const Error expired = cloud::apiError("登录已过期", 401);
  struct Case {
    const char* what;
    std::vector<Error> listFailures, downloadFailures;
    bool refreshFails;
    int refreshes, lists, downloads;
    std::string error;  // "": the check succeeds
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"list refused once", {expired}, {}, false, 1, 2, 1, "", {"[注入包] 拉取列表鉴权失效（登录已过期），尝试重新登录后重试一次"}},
      {"list refused twice", {expired, expired}, {}, false, 1, 2, 0, "拉取注入包列表失败: 登录已过期", {}},
      {"download refused once", {}, {expired}, false, 1, 1, 2, "", {"[注入包] 下载鉴权失效（登录已过期），尝试重新登录后重试一次"}},
      {"list and then download refused", {expired}, {expired}, false, 1, 2, 1, "下载注入包失败: 登录已过期", {}},
      {"signed out, and signing in fails", {cloud::errNotLoggedIn(), cloud::errNotLoggedIn()}, {}, true, 1, 2, 0, "",
       {"[注入包] 重新登录失败: 用户名或密码错误", "[注入包] 未登录，跳过本轮检查"}},
      {"a server failure is no sign-in matter", {cloud::apiError("服务器内部错误", 500)}, {}, false, 0, 1, 0,
       "拉取注入包列表失败: 服务器内部错误", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dirs_.root);
    source_->reset();
    log_->clear();
    ship("0.1.0");
    source_->publish("0.2.0", buildPackage(assetSet("0.2.0")));
    for (const auto& e : c.listFailures) source_->failListWith(e);
    for (const auto& e : c.downloadFailures) source_->failDownloadWith(e);
    source_->setRefreshFails(c.refreshFails);
    auto r = makeRunner()->Check();
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
    EXPECT_EQ(source_->refreshes(), c.refreshes);
    EXPECT_EQ(source_->lists(), c.lists);
    EXPECT_EQ(source_->downloads(), c.downloads);
    for (const auto& line : c.logged) EXPECT_TRUE(log_->contains(line)) << line;
  }
}

TEST_F(RunnerTest, AfterAKillMidSwapTheNextCheckKeepsTheOnlyGoodCopy) {
  ship("0.1.0");
  install("0.2.0");
  fs::rename(dirs_.assets, dirs_.assetsOld);  // the state between the swap's two renames
  testsupport::writeAssetDir(dirs_.assetsNew, assetSet("0.3.0"));
  source_->publish("0.2.0", buildPackage(assetSet("0.2.0")));
  auto r = makeRunner()->Check();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(installedVersion(), "0.2.0");
  EXPECT_TRUE(log_->contains("[注入包] 已是最新（本地 0.2.0，服务器 0.2.0）"));
  EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
}

TEST_F(RunnerTest, LoopChecksAtStartThenHourlyAndKicksUntilStopped) {
  ship("0.1.0");
  source_->failListWith(cloud::apiError("服务器内部错误", 500));
  source_->failListWith(cloud::apiError("服务器内部错误", 500));
  source_->failListWith(cloud::apiError("服务器内部错误", 500));
  auto runner = makeRunner();
  runner->Start(std::chrono::hours(1));
  runner->Start(std::chrono::hours(1));
  ASSERT_TRUE(testsupport::waitUntil([&] { return log_->contains("[注入包] 启动检查失败: 拉取注入包列表失败: 服务器内部错误"); },
                                     std::chrono::seconds(30)));
  ASSERT_TRUE(clock_->waitForSleepers(1, std::chrono::seconds(30)));
  clock_->advance(std::chrono::minutes(59));
  EXPECT_EQ(source_->lists(), 1);
  clock_->advance(std::chrono::minutes(1));
  ASSERT_TRUE(testsupport::waitUntil([&] { return log_->contains("[注入包] 定时检查失败: 拉取注入包列表失败: 服务器内部错误"); },
                                     std::chrono::seconds(30)));

  runner->Kick();
  ASSERT_TRUE(testsupport::waitUntil([&] { return log_->contains("[注入包] 登录后补查失败: 拉取注入包列表失败: 服务器内部错误"); },
                                     std::chrono::seconds(30)));
  ASSERT_TRUE(clock_->waitForSleepers(1, std::chrono::seconds(30)));
  runner->Stop();
  runner->Stop();
  EXPECT_EQ(clock_->pendingSleepers(), 0u);
  const int before = source_->lists();
  runner->Kick();
  clock_->advance(std::chrono::hours(2));
  ASSERT_TRUE(waitForTasks(std::chrono::seconds(30)));
  EXPECT_EQ(source_->lists(), before);
}

}  // namespace
}  // namespace vn::packages
