// Checking, downloading and installing against the stand-in cloud's version endpoint and
// files over loopback, with the Linux installer form and a recording installer start.
#include "selfupdate/self_updater.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "base/hash.h"
#include "base/scratch_dir.h"
#include "platform/linux/installer_command.h"
#include "selfupdate/linux/root_install.h"
#include "selfupdate/update_cache.h"
#include "selfupdate/update_check.h"
#include "support/signing/test_signer.h"
#include "support/loopback/http_stub.h"
#include "support/standin_cloud/server.h"
#include "support/wait_until.h"

namespace vn::selfupdate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using standin::FilePacing;
using testsupport::TestSigner;
using vn::testing::ScratchDir;

constexpr const char* kCurrent = "1.0.20";
constexpr const char* kInstallerPath = "/files/vn-desktop-setup-1.0.21.deb";

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SelfUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("VN_UPDATE_URL");
    ASSERT_TRUE(cloud.start());
  }

  // As the program finds it: VN_UPDATE_URL, else the cloud server's.
  std::string endpoint() const { return updateEndpoint(cloud.origin(), "https://default.invalid"); }

  // The release the server announces: version with one installer of that content.
  json release(const std::string& version, const std::string& content, json resourceOverrides = json::object()) {
    json resource{{"name", "vn-desktop-setup-" + version + ".deb"},
                  {"url", kInstallerPath},
                  {"sha256", sha256Hex(content)},
                  {"size", static_cast<int64_t>(content.size())}};
    resource.update(resourceOverrides);
    return {{"success", true}, {"version", version}, {"updatedAt", "2026-12-01 10:00"}, {"resources", json::array({resource})}};
  }
  void publish(const std::string& content, json resourceOverrides = json::object(), FilePacing pacing = {}) {
    cloud.world().putFile(kInstallerPath, content, pacing);
    cloud.world().setVersionReply(release("1.0.21", content, std::move(resourceOverrides)));
  }

  std::unique_ptr<SelfUpdater> makeUpdater(Result<std::optional<trust::PublicKey>> key = std::optional<trust::PublicKey>{}) {
    SelfUpdater::Options o;
    o.dataDir = data.path();
    o.currentVersion = kCurrent;
    o.platform = {".deb", true, [this](const platform::VerifiedInstaller& v) -> Result<void> {
                    {
                      std::lock_guard lk(mu);
                      started.push_back(v);
                    }
                    record("start " + v.path.filename().string());
                    if (onStart) return onStart(v);
                    if (holdStart) holdStart->wait();
                    if (!startError.empty()) return fail(startError);
                    return {};
                  },
                  [this]() -> Result<void> {
                    if (!notStartable.empty()) return fail(notStartable);
                    return {};
                  }};
    o.endpoint = [this] { return endpoint(); };
    o.stopEverything = [this] { record("stop"); };
    o.signingKey = std::move(key);
    o.maxInstallerBytes = maxInstallerBytes;
    return std::make_unique<SelfUpdater>(std::move(o));
  }

  void record(std::string step) {
    std::lock_guard lk(mu);
    steps.push_back(std::move(step));
  }
  std::vector<std::string> stepsSoFar() {
    std::lock_guard lk(mu);
    return steps;
  }

  ProgressSink collector() {
    return [this](const UpdateProgress& p) {
      std::lock_guard lk(mu);
      events.push_back(p);
    };
  }
  std::vector<UpdateProgress> eventsSoFar() {
    std::lock_guard lk(mu);
    return events;
  }

  fs::path updates() const { return updatesDir(data.path()); }
  size_t installerRequests() { return cloud.world().receivedAt(kInstallerPath).size(); }

  standin::StandinCloud cloud;
  ScratchDir data;
  std::string startError;
  std::string notStartable;  // why no installer can start here
  std::optional<std::shared_future<void>> holdStart;  // the installer start waits for it
  std::mutex mu;
  std::vector<std::string> steps;
  std::vector<UpdateProgress> events;
  std::vector<platform::VerifiedInstaller> started;  // what each installer start was handed
  std::function<Result<void>(const platform::VerifiedInstaller&)> onStart;  // the start itself, when set
  int64_t maxInstallerBytes = kMaxInstallerBytes;
};

TEST_F(SelfUpdaterTest, EndpointComesFromTheVariableElseTheServerAddress) {
  EXPECT_EQ(updateEndpoint(" http://h:1// ", "https://default"), "http://h:1/api/version");
  EXPECT_EQ(updateEndpoint("  ", "https://default"), "https://default/api/version");
  ::setenv("VN_UPDATE_URL", "  https://up.example/v?x=1  ", 1);
  EXPECT_EQ(updateEndpoint("http://h:1", "https://default"), "https://up.example/v?x=1");
  ::setenv("VN_UPDATE_URL", "   ", 1);
  EXPECT_EQ(updateEndpoint("http://h:1", "https://default"), "http://h:1/api/version");
  ::unsetenv("VN_UPDATE_URL");
}

// What each server reply makes of a check.
TEST_F(SelfUpdaterTest, CheckCases) {
  struct Found {
    const char* what;
    json reply;
    bool hasUpdate, localNewer;
    std::string latest, url;
  };
  const std::string origin = cloud.origin();
  const Found found[] = {
      {"same version with an extra place", release("1.0.20.0", "x"), false, false, "1.0.20.0", origin + kInstallerPath},
      {"pre-release of a newer one", release("1.0.21-rc1", "x", {{"name", "vn-desktop-setup-1.0.21-rc1.deb"}}), true,
       false, "1.0.21-rc1", origin + kInstallerPath},
      {"older server", release("1.0.19", "x"), false, true, "1.0.19", origin + kInstallerPath},
      {"not a version", release("abc", "x"), false, false, "abc", origin + kInstallerPath},
      {"relative to the endpoint", release("1.0.21", "x", {{"url", "files/a.deb"}}), true, false, "1.0.21",
       origin + "/api/files/a.deb"},
      {"ftp for an older one: dropped", release("1.0.19", "x", {{"url", "ftp://h/a.deb"}}), false, true, "1.0.19", ""},
  };
  struct Refused {
    const char* what;
    json reply;
    std::string error;
  };
  const Refused refused[] = {
      {"ftp for a newer one", release("1.0.21", "x", {{"url", "ftp://h/a.deb"}}), "安装包地址协议不允许: ftp"},
      {"plain http from another host", release("1.0.21", "x", {{"url", "http://cdn.example/a.deb"}}),
       "下载地址必须使用 https（本机地址除外）: http://cdn.example/a.deb"},
      {"only a Windows installer", release("1.0.21", "x", {{"name", "vn-desktop-setup-1.0.21.exe"}}),
       "服务器发布了新版本，但没有提供可用的安装包（.deb）"},
      {"refused with a message", {{"success", false}, {"message", " 维护中 "}}, "版本接口: 维护中"},
      {"refused without one", {{"success", false}}, "版本接口: 服务器返回 success=false"},
      {"no version", {{"success", true}, {"version", "  "}}, "版本接口没有返回 version"},
  };
  auto updater = makeUpdater();
  for (const auto& c : found) {
    cloud.world().setVersionReply(c.reply);
    auto r = updater->CheckUpdate();
    ASSERT_TRUE(r) << c.what << ": " << r.error().message();
    EXPECT_EQ(r->hasUpdate, c.hasUpdate) << c.what;
    EXPECT_EQ(r->localNewer, c.localNewer) << c.what;
    EXPECT_EQ(r->latestVersion, c.latest) << c.what;
    EXPECT_EQ(r->currentVersion, kCurrent) << c.what;
    EXPECT_EQ(r->resource ? r->resource->url : "", c.url) << c.what;
  }
  for (const auto& c : refused) {
    cloud.world().setVersionReply(c.reply);
    auto r = updater->CheckUpdate();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), c.error) << c.what;
  }
  const auto asked = cloud.world().receivedAt("/api/version");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().userAgent, "vn-desktop/1.0.20");
}

TEST_F(SelfUpdaterTest, TransportRefusalsAndOversizeRepliesFailTheCheck) {
  auto updater = makeUpdater();
  standin::CloudFault refusal = standin::CloudFault::on("/api/version", standin::CloudFault::Kind::scripted, 1);
  refusal.status = 503;
  refusal.body = "  " + std::string(600, 'b') + "  ";
  cloud.world().addFault(refusal);
  auto r = updater->CheckUpdate();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "版本接口 HTTP 503: " + std::string(510, 'b'));

  json huge = release("1.0.21", "x");
  huge["padding"] = std::string(kMaxVersionReplyBytes, 'p');
  cloud.world().setVersionReply(huge);
  r = updater->CheckUpdate();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("解析版本接口失败: ")) << r.error().message();

  // The reply carries the digest the installer is accepted on: plain http only from loopback.
  ::setenv("VN_UPDATE_URL", "http://up.example/api/version", 1);
  r = makeUpdater()->CheckUpdate();
  ::unsetenv("VN_UPDATE_URL");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "构造版本请求失败: 下载地址必须使用 https（本机地址除外）: http://up.example/api/version");

  cloud.stop();
  r = updater->CheckUpdate();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("请求版本接口失败: ")) << r.error().message();
}

TEST_F(SelfUpdaterTest, DownloadReportsProgressAndKeepsOnlyTheVerifiedInstaller) {
  const std::string content(64 * 1024, 'i');
  publish(content, json::object(), FilePacing{8 * 1024, 60ms});
  auto updater = makeUpdater();
  auto none = updater->DownloadUpdate(collector());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "没有待下载的更新");
  ASSERT_TRUE(updater->CheckUpdate());

  auto path = updater->DownloadUpdate(collector());
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(*path, (fs::absolute(updates()) / "vn-desktop-setup-1.0.21.deb").lexically_normal().string());
  EXPECT_EQ(filesIn(updates()), std::vector<std::string>{"vn-desktop-setup-1.0.21.deb"});

  const auto seen = eventsSoFar();
  const auto total = static_cast<int64_t>(content.size());
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front().phase, "downloading");
  EXPECT_EQ(seen.front().downloaded, 0);
  EXPECT_EQ(seen.front().total, total);
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const UpdateProgress& p) {
    return p.phase == "downloading" && p.downloaded > 0 && p.downloaded < total;
  })) << "the progress never moved in between";
  for (size_t i = 1; i + 2 < seen.size(); ++i) EXPECT_GE(seen[i].downloaded, seen[i - 1].downloaded);
  EXPECT_EQ(seen[seen.size() - 2].phase, "verifying");
  EXPECT_EQ(seen[seen.size() - 2].downloaded, total);
  EXPECT_EQ(seen.back().phase, "done");
  EXPECT_EQ(seen.back().percent(), 100);

  // The same installer again: no request, one "done".
  const size_t requests = installerRequests();
  events.clear();
  auto again = updater->DownloadUpdate(collector());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, *path);
  EXPECT_EQ(installerRequests(), requests);
  ASSERT_EQ(eventsSoFar().size(), 1u);
  EXPECT_EQ(eventsSoFar()[0].phase, "done");
  EXPECT_EQ(eventsSoFar()[0].downloaded, total);
}

// Downloads that must not leave a file behind; the checks come after the whole transfer.
TEST_F(SelfUpdaterTest, RefusedDownloadsLeaveNothing) {
  const std::string content = "installer bytes";
  struct Case {
    const char* what;
    json overrides;
    std::string error;
    size_t transfers;  // of the published installer
  };
  const Case cases[] = {
      {"no digest", {{"sha256", ""}}, "服务器未提供 sha256，拒绝使用更新包", 1},
      {"another digest", {{"sha256", sha256Hex("other")}},
       "更新包 sha256 不匹配（本地 " + sha256Hex(content) + "，服务器 " + sha256Hex("other") + "）", 1},
      {"another size", {{"size", 3}}, "更新包大小不一致（本地 15，服务器 3）", 1},
      {"served as 404", {{"url", "/files/none.deb"}}, "下载安装包 HTTP 404", 0},
  };
  standin::CloudFault missing = standin::CloudFault::on("/files/none.deb", standin::CloudFault::Kind::scripted);
  missing.status = 404;
  missing.body = "not found";
  cloud.world().addFault(missing);
  for (const auto& c : cases) {
    publish(content, c.overrides);
    auto updater = makeUpdater();
    ASSERT_TRUE(updater->CheckUpdate()) << c.what;
    const size_t before = installerRequests();
    auto r = updater->DownloadUpdate(collector());
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), c.error) << c.what;
    EXPECT_EQ(installerRequests() - before, c.transfers) << c.what;
    EXPECT_EQ(filesIn(updates()), std::vector<std::string>{}) << c.what;
  }
}

// Whether the size is published, declared by the response or neither, no more than the cap
// reaches the disk; the refusal comes as the bytes arrive, not after the whole transfer.
TEST_F(SelfUpdaterTest, AnInstallerOfUnknownSizeIsStillCapped) {
  maxInstallerBytes = 1024 * 1024;
  std::string served;
  testsupport::HttpStub chunked([&](const std::string&, int) -> testsupport::HttpStub::Answer {
    return {.status = 200, .body = served, .contentType = "application/octet-stream", .chunked = true};
  });
  const std::string chunkedUrl = fmt::format("http://127.0.0.1:{}/files/vn-desktop-setup-1.0.21.deb", chunked.port());
  struct Case {
    const char* what;
    bool declaredLength;
    int64_t bytes;
    bool kept;
  } cases[] = {
      {"no length, at the cap", false, maxInstallerBytes, true},
      {"no length, one byte more", false, maxInstallerBytes + 1, false},
      {"declared length, at the cap", true, maxInstallerBytes, true},
      {"declared length, one byte more", true, maxInstallerBytes + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(updates());
    served = std::string(static_cast<size_t>(c.bytes), 'c');
    json overrides = {{"size", 0}};
    if (!c.declaredLength) overrides["url"] = chunkedUrl;
    publish(served, overrides);
    auto updater = makeUpdater();
    ASSERT_TRUE(updater->CheckUpdate());
    auto path = updater->DownloadUpdate(collector());
    if (c.kept) {
      EXPECT_TRUE(path) << path.error().message();
      continue;
    }
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message(), "安装包超过 1MB 上限，拒绝下载");
    EXPECT_EQ(filesIn(updates()), std::vector<std::string>{});
  }
}

TEST_F(SelfUpdaterTest, OneDownloadAtATime) {
  const std::string content(48 * 1024, 's');
  publish(content, json::object(), FilePacing{4 * 1024, 100ms});
  auto updater = makeUpdater();
  ASSERT_TRUE(updater->CheckUpdate());
  auto first = std::async(std::launch::async, [&] { return updater->DownloadUpdate(collector()); });
  ASSERT_TRUE(testsupport::waitUntil([&] { return !eventsSoFar().empty(); }, 30s));
  auto second = updater->DownloadUpdate(collector());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "更新包正在下载，请稍候");
  auto done = first.get();
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_TRUE(updater->DownloadUpdate(collector())) << "the flag stays set after the download";
}

TEST_F(SelfUpdaterTest, StoppingEndsADownloadUnderWayAndRefusesNewOnes) {
  // The whole file would take over ten minutes: only a cut-short transfer ends early.
  const std::string content(64 * 1024, 's');
  publish(content, json::object(), FilePacing{content.size() / 700 + 1, 1s});
  auto updater = makeUpdater();
  ASSERT_TRUE(updater->CheckUpdate());
  auto download = std::async(std::launch::async, [&] { return updater->DownloadUpdate(collector()); });
  ASSERT_TRUE(testsupport::waitUntil([&] { return !eventsSoFar().empty(); }, 30s));
  const auto stopAt = std::chrono::steady_clock::now();
  updater->Stop();
  auto ended = download.get();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 120s);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "程序正在退出，已取消下载更新包");
  EXPECT_TRUE(fs::is_empty(updates())) << "the temporary file is gone";
  auto again = updater->DownloadUpdate(collector());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "程序正在退出，已取消下载更新包");
  EXPECT_EQ(installerRequests(), 1u);
}

TEST_F(SelfUpdaterTest, ShippedKeyRequiresTheInstallersSignature) {
  TestSigner signer, stranger;
  const std::string content = "signed installer";
  auto key = trust::parsePublicKeyPem(signer.publicKeyPem());
  ASSERT_TRUE(key);
  struct Case {
    const char* what;
    std::string signature;
    std::string error;
  };
  const Case cases[] = {
      {"none", "", "缺少签名，拒绝安装"},
      {"another key's", stranger.signFile(content), "签名校验失败，拒绝安装"},
      {"the key's", signer.signFile(content), ""},
  };
  for (const auto& c : cases) {
    publish(content, {{"signature", c.signature}});
    auto updater = makeUpdater(std::optional<trust::PublicKey>(*key));
    ASSERT_TRUE(updater->CheckUpdate());
    auto r = updater->DownloadUpdate(collector());
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.what << ": " << r.error().message();
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), c.error) << c.what;
    EXPECT_EQ(filesIn(updates()), std::vector<std::string>{}) << c.what;
  }
  // A key file that did not read refuses every installer.
  auto broken = makeUpdater(fail("更新签名公钥无法读取"));
  ASSERT_TRUE(broken->CheckUpdate());
  fs::remove_all(updates());
  const size_t requests = installerRequests();
  auto r = broken->DownloadUpdate(collector());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "更新签名公钥无法读取");
  EXPECT_EQ(installerRequests(), requests) << "downloaded what could not be accepted";
}

TEST_F(SelfUpdaterTest, InstallStopsEverythingStartsTheVerifiedInstallerAndQuits) {
  const std::string content = "the installer";
  publish(content);
  auto updater = makeUpdater();
  auto quit = [this] { record("quit"); };
  auto early = updater->InstallUpdate("/anything.deb", quit);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message(), "尚未下载更新包，请先下载");

  ASSERT_TRUE(updater->CheckUpdate());
  auto path = updater->DownloadUpdate(collector());
  ASSERT_TRUE(path) << path.error().message();
  std::ofstream(updates() / "vn-desktop-setup-1.0.19.deb") << "old";
  fs::create_directories(updates() / "keep");

  // A copy of the same bytes outside the updates folder is not installed.
  ScratchDir elsewhere;
  fs::copy_file(*path, elsewhere / "vn-desktop-setup-1.0.21.deb");
  struct Refusal {
    std::string path, error;
  };
  const Refusal refusals[] = {
      {elsewhere / "vn-desktop-setup-1.0.21.deb", "更新包路径不匹配，请重新下载"},
      {updates().string() + "/../updates/../vn-desktop-setup-1.0.21.deb", "更新包路径不匹配，请重新下载"},
      {updates().string() + "/VN-DESKTOP-SETUP-1.0.21.DEB", "更新包路径不匹配，请重新下载"},  // Linux: exact case
  };
  for (const auto& r : refusals) {
    auto refused = updater->InstallUpdate(r.path, quit);
    ASSERT_FALSE(refused) << r.path;
    EXPECT_EQ(refused.error().message(), r.error) << r.path;
  }
  EXPECT_EQ(stepsSoFar(), std::vector<std::string>{});

  // A file changed after the download is not started either.
  std::ofstream(*path, std::ios::app) << "!";
  auto tampered = updater->InstallUpdate(*path, quit);
  ASSERT_FALSE(tampered);
  EXPECT_TRUE(tampered.error().message().starts_with("更新包大小不一致")) << tampered.error().message();
  EXPECT_EQ(stepsSoFar(), std::vector<std::string>{});
  std::ofstream(*path, std::ios::binary | std::ios::trunc) << content;

  auto installed = updater->InstallUpdate(updates().string() + "/./vn-desktop-setup-1.0.21.deb", quit);
  ASSERT_TRUE(installed) << installed.error().message();
  EXPECT_EQ(stepsSoFar(), (std::vector<std::string>{"stop", "start vn-desktop-setup-1.0.21.deb", "quit"}));
  EXPECT_EQ(filesIn(updates()), (std::vector<std::string>{"keep", "vn-desktop-setup-1.0.21.deb"}));
}

// The installer start gets what the program verified, so that the step that hands the file to
// the system can check the bytes it starts against it.
TEST_F(SelfUpdaterTest, TheInstallerStartIsHandedTheVerifiedSizeDigestAndSignature) {
  TestSigner signer;
  auto key = trust::parsePublicKeyPem(signer.publicKeyPem());
  ASSERT_TRUE(key);
  const std::string content = "the signed installer";
  struct Case {
    const char* what;
    Result<std::optional<trust::PublicKey>> key;
    std::string signature;
  } cases[] = {
      {"without a key", std::optional<trust::PublicKey>{}, ""},
      {"with the key", std::optional<trust::PublicKey>(*key), signer.signFile(content)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    started.clear();
    publish(content, {{"signature", " " + signer.signFile(content) + " "}});
    auto updater = makeUpdater(std::move(c.key));
    ASSERT_TRUE(updater->CheckUpdate());
    auto path = updater->DownloadUpdate(collector());
    ASSERT_TRUE(path) << path.error().message();
    ASSERT_TRUE(updater->InstallUpdate(*path, [] {}));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].path, fs::path(*path));
    EXPECT_EQ(started[0].size, static_cast<int64_t>(content.size()));
    EXPECT_EQ(started[0].sha256, sha256Hex(content));
    EXPECT_EQ(started[0].signature, c.signature);
  }
}

// The program verified the package and asked for the administrator's password; meanwhile
// another process of the user swapped the file. The root side, run with what the program
// handed on (here directly, as root, with a fake package tool), refuses the swapped bytes.
TEST_F(SelfUpdaterTest, APackageSwappedWhileThePasswordIsAskedNeverReachesThePackageTool) {
  if (::geteuid() != 0) GTEST_SKIP() << "the root side runs as root";
  const std::string content = "the verified installer";
  publish(content);
  auto updater = makeUpdater();
  ASSERT_TRUE(updater->CheckUpdate());
  auto path = updater->DownloadUpdate(collector());
  ASSERT_TRUE(path) << path.error().message();

  // The root side with a package tool that keeps what it was given.
  ScratchDir work, installed;
  bool swap = true;
  onStart = [&](const platform::VerifiedInstaller& v) -> Result<void> {
    if (swap) std::ofstream(v.path, std::ios::binary | std::ios::trunc) << std::string(content.size(), 'X');
    auto args = platform::linux_impl::installHelperArguments(v);
    if (!args) return fail(args.error());
    rootinstall::Tools tools;
    tools.workBase = work.path();
    tools.packageTool = {"/bin/sh", "-c", R"(cp "$1" "$0")", installed / "got.deb"};
    if (const int status = rootinstall::runHelper(*args, tools); status != 0) return failf("安装助手退出码 {}", status);
    return {};
  };
  auto r = updater->InstallUpdate(*path, [this] { record("quit"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), fmt::format("启动安装包失败: 安装助手退出码 {}；账号和后台任务已停止，请重新启动程序",
                                             rootinstall::kRefusedPackage));
  EXPECT_FALSE(fs::exists(installed / "got.deb")) << "root installed the swapped package";

  // The same run without a swap installs the verified bytes.
  std::ofstream(*path, std::ios::binary | std::ios::trunc) << content;
  swap = false;
  ASSERT_TRUE(updater->InstallUpdate(*path, [] {}));
  std::ifstream got(installed / "got.deb", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), content);
}

// Stopping cannot be taken back without a restart: what keeps an installer from starting here
// at all is found before anything stops; a start that fails after the stop says so.
TEST_F(SelfUpdaterTest, AnInstallerThatCannotStartStopsNothingOrSaysARestartIsNeeded) {
  struct Case {
    std::string notStartable, startError, message;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"找不到安装助手", "", "启动安装包失败: 找不到安装助手", {}},
      {"", "没有权限", "启动安装包失败: 没有权限；账号和后台任务已停止，请重新启动程序",
       {"stop", "start vn-desktop-setup-1.0.21.deb"}},
  };
  publish("the installer");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    notStartable = c.notStartable;
    startError = c.startError;
    steps.clear();
    auto updater = makeUpdater();
    ASSERT_TRUE(updater->CheckUpdate());
    auto path = updater->DownloadUpdate(collector());
    ASSERT_TRUE(path) << path.error().message();
    auto r = updater->InstallUpdate(*path, [this] { record("quit"); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(stepsSoFar(), c.steps);
  }
}

TEST_F(SelfUpdaterTest, OneInstallAtATime) {
  publish("the installer");
  auto updater = makeUpdater();
  ASSERT_TRUE(updater->CheckUpdate());
  auto path = updater->DownloadUpdate(collector());
  ASSERT_TRUE(path) << path.error().message();
  std::promise<void> release;
  holdStart = release.get_future().share();
  auto first = std::async(std::launch::async, [&] { return updater->InstallUpdate(*path, [this] { record("quit"); }); });
  ASSERT_TRUE(testsupport::waitUntil([&] { return stepsSoFar().size() == 2; }, 30s)) << "the installer was never started";
  auto second = updater->InstallUpdate(*path, [this] { record("quit"); });
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "更新包正在安装，请稍候");
  release.set_value();
  ASSERT_TRUE(first.get());
  EXPECT_EQ(stepsSoFar(), (std::vector<std::string>{"stop", "start vn-desktop-setup-1.0.21.deb", "quit"}));
}

}  // namespace
}  // namespace vn::selfupdate
