// The updater against the stand-in cloud through the real sign-in session: an expired sign-in
// repaired once with the remembered password, a signed package fetched over loopback http and
// installed where the asset search of the next start finds it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "cloud/app_config.h"
#include "cloud/cloud_session.h"
#include "packages/cloud_session_source.h"
#include "packages/runner_fixture.h"
#include "platform/credential_protector.h"
#include "support/signing/test_signer.h"
#include "support/standin_cloud/server.h"
#include "support/wait_until.h"

namespace vn::packages {
namespace {

constexpr const char* kPassword = "s3cret-Pa55";

class RunnerCloudTest : public ::testing::Test, public RunnerFixture {
 protected:
  void SetUp() override {
    ::unsetenv("VN_SERVER_URL");
    ::unsetenv("VN_PACKAGES_URL");
    ASSERT_TRUE(cloud_.start());
    cloud_.world().addUser("alice", kPassword);
    ASSERT_TRUE(cloud::SaveApp((dataDir_ / "desktop").string(), {cloud_.origin(), "", std::nullopt}));
    cloud::CloudSession::Options o;
    o.clock = clock_;
    o.protector = platform::newCredentialProtector((std::filesystem::path(scratch_.path()) / "protect.key").string());
    o.client.timeout = std::chrono::seconds(30);
    session_ = std::make_shared<cloud::CloudSession>(dataDir_.string(), std::move(o));
    ASSERT_TRUE(session_->Login("alice", kPassword, true));
  }

  standin::StandinCloud cloud_;
  std::shared_ptr<cloud::CloudSession> session_;
};

TEST_F(RunnerCloudTest, ExpiredSignInIsRepairedOnceAndTheSignedPackageIsUsedNext) {
  ship("0.1.0");
  testsupport::TestSigner signer;
  signer.installPublicKey(programDir_);
  const auto set = testsupport::assetSet("0.2.0", "published");
  const std::string bytes = testsupport::buildPackage(set);
  cloud_.world().putPackage("vn-inject", "panel 0.2.0.zip", "0.2.0", bytes);
  cloud_.world().signPackage("vn-inject", signer.signFile(bytes));
  cloud_.world().addFault(standin::CloudFault::on("/api/packages", standin::CloudFault::Kind::unauthorized, 1));
  const size_t signInsBefore = cloud_.world().receivedAt("/api/login").size();

  auto runner = std::make_shared<Runner>(
      Runner::Needs{.dataDir = dataDir_, .source = std::make_shared<CloudSessionSource>(session_), .clock = clock_});
  auto r = runner->Check();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(log_->count("鉴权失效"), 1u);
  EXPECT_EQ(cloud_.world().faultsLeft(), 0u) << "the refused list call was made";
  EXPECT_EQ(cloud_.world().receivedAt("/api/packages").size(), 1u) << "and answered on the second try";
  EXPECT_EQ(cloud_.world().receivedAt("/api/login").size(), signInsBefore + 1) << "signed in again with the remembered password";
  EXPECT_TRUE(log_->contains("开始下载 panel 0.2.0.zip"));
  EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());

  auto lib = inject::LoadLibJS(dataDir_);
  ASSERT_TRUE(lib) << lib.error().message();
  EXPECT_EQ(lib->content, set.at("lib.built.js"));
  EXPECT_NE(lib->source.find((dirs_.assets / "lib.built.js").string()), std::string::npos) << lib->source;
  EXPECT_EQ(inject::currentInjectVersion(dataDir_), "0.2.0");

  // Signed by someone else: refused, and the installed package stays.
  testsupport::TestSigner stranger;
  const std::string next = testsupport::buildPackage(testsupport::assetSet("0.3.0"));
  cloud_.world().putPackage("vn-inject", "panel.zip", "0.3.0", next);
  cloud_.world().signPackage("vn-inject", stranger.signFile(next));
  r = runner->Check();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "签名校验失败，拒绝安装");
  EXPECT_EQ(installedVersion(), "0.2.0");
}

TEST_F(RunnerCloudTest, StoppingCutsADownloadShortAndLeavesNothingBehind) {
  using namespace std::chrono_literals;
  ship("0.1.0");
  const std::string bytes = testsupport::buildPackage(testsupport::assetSet("0.2.0"));
  // Served so slowly that the whole file would take over ten minutes, past the client's
  // five-minute limit: only a cut-short transfer lets Stop() return early.
  cloud_.world().putPackage("vn-inject", "panel.zip", "0.2.0", bytes, "/files/slow.zip");
  cloud_.world().putFile("/files/slow.zip", bytes, standin::FilePacing{bytes.size() / 700 + 1, 1s});

  auto runner = std::make_shared<Runner>(
      Runner::Needs{.dataDir = dataDir_, .source = std::make_shared<CloudSessionSource>(session_), .clock = clock_});
  runner->Start();
  ASSERT_TRUE(testsupport::waitUntil([&] { return cloud_.world().receivedAt("/files/slow.zip").size() == 1; }, 60s));
  const auto stopAt = std::chrono::steady_clock::now();
  runner->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 120s);
  EXPECT_EQ(installedVersion(), "");
  EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
  EXPECT_EQ(log_->count("检查失败"), 0u) << "a stop is no failure to report";
}

}  // namespace
}  // namespace vn::packages
