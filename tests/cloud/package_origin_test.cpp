// Where injection packages may come from: the package list's own origin (scheme, host and the
// port in effect), also after a redirect; and a refused download leaves the disk as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/scratch_dir.h"
#include "cloud/api_error.h"
#include "cloud/cloud_client.h"
#include "cloud/url.h"
#include "support/loopback/http_stub.h"

namespace vn::cloud {
namespace {

namespace fs = std::filesystem;
using testsupport::HttpStub;
using vn::testing::ScratchDir;

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PackageOriginTest, OneOriginIsOneSchemeHostAndPortInEffect) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"https://h/api/packages", "https://h/files/p.zip", true},
      {"https://h:443/api/packages", "https://h/files/p.zip", true},
      {"https://h/api/packages", "https://h:443/files/p.zip", true},
      {"http://h:80/api/packages", "http://h/files/p.zip", true},
      {"HTTPS://H.Example/a", "https://h.example/b", true},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?x=1", true},
      {"https://h/a", "http://h/a", false},
      {"https://h/a", "https://h:8443/a", false},
      {"http://h:80/a", "http://h:8080/a", false},
      {"https://h:80/a", "http://h:80/a", false},
      {"https://h:443/a", "http://h:443/a", false},
      {"https://h/a", "https://other/a", false},
      {"https://h/a", "https://sub.h/a", false},
      {"http://127.0.0.1/a", "http://localhost/a", false},
      {"https://h/a", "not an address", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameOrigin(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(sameOrigin(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

// A package list served at 127.0.0.1:<port>: package addresses written with another form of the
// same origin are kept, those of another origin fail the whole list.
TEST(PackageOriginTest, PackageAddressesOfTheListsOriginInAnyFormAreKept) {
  std::string url;
  HttpStub server([&](const std::string&, int) -> HttpStub::Answer {
    return {200, R"({"success":true,"packages":[{"name":"p","version":"1","url":")" + url + R"("}]})"};
  });
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  CloudClient client(origin);
  struct Case {
    std::string url;
    bool kept;
  } cases[] = {
      {origin + "/files/p.zip", true},
      {"HTTP://127.0.0.1:" + std::to_string(server.port()) + "/files/p.zip", true},
      {"/files/p.zip", true},
      {"https://127.0.0.1:" + std::to_string(server.port()) + "/files/p.zip", false},
      {"http://127.0.0.1:" + std::to_string(server.port() + 1) + "/files/p.zip", false},
      {"http://127.0.0.1/files/p.zip", false},
      {"http://localhost:" + std::to_string(server.port()) + "/files/p.zip", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    url = c.url;
    auto list = client.ListPackages();
    EXPECT_EQ(static_cast<bool>(list), c.kept) << (list ? "" : list.error().message());
    if (!c.kept && !list) {
      EXPECT_NE(list.error().message().find("的下载地址不是同源"), std::string::npos);
    }
  }
}

// A redirect may move a download within the origin, never to another one: the request to the
// other origin is not even sent, and nothing is written.
TEST(PackageOriginTest, ARedirectToAnotherOriginIsRefusedBeforeItsRequest) {
  HttpStub elsewhere([](const std::string&, int) -> HttpStub::Answer { return {200, "foreign bytes"}; });
  const std::string foreign = "http://127.0.0.1:" + std::to_string(elsewhere.port());
  std::string origin;
  HttpStub server([&](const std::string& target, int) -> HttpStub::Answer {
    if (target == "/files/moved.zip") return {302, "", "text/plain", {{"Location", "/files/p.zip"}}};
    if (target == "/files/away.zip") return {302, "", "text/plain", {{"Location", foreign + "/files/p.zip"}}};
    if (target == "/api/packages") return {302, "", "text/plain", {{"Location", foreign + "/api/packages"}}};
    return {200, "package bytes"};
  });
  origin = "http://127.0.0.1:" + std::to_string(server.port());
  CloudClient client(origin);
  ScratchDir dir;

  ASSERT_TRUE(client.DownloadPackage(origin + "/files/moved.zip", dir / "moved.zip"));
  EXPECT_EQ(readText(dir / "moved.zip"), "package bytes");

  auto away = client.DownloadPackage(origin + "/files/away.zip", dir / "away.zip");
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error().message(), "重定向到了不同源的地址: " + foreign + "/files/p.zip");
  EXPECT_FALSE(fs::exists(dir / "away.zip"));

  auto list = client.ListPackages();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "重定向到了不同源的地址: " + foreign + "/api/packages");
  EXPECT_TRUE(elsewhere.targets().empty()) << "a request reached the other origin";
}

// The refusal's text comes from its body; the destination is created only for a 200 reply.
TEST(PackageOriginTest, ARefusedDownloadsBodyNeverReachesTheDisk) {
  HttpStub server([](const std::string&, int) -> HttpStub::Answer { return {404, "no such package", "text/plain"}; });
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  CloudClient client(origin);
  ScratchDir dir;
  std::ofstream(dir / "earlier.zip") << "earlier";
  auto refused = client.DownloadPackage(origin + "/files/p.zip", dir / "earlier.zip");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "no such package");
  ASSERT_NE(refusalOf(refused.error()), nullptr);
  EXPECT_EQ(refusalOf(refused.error())->status, 404);
  EXPECT_EQ(readText(dir / "earlier.zip"), "earlier") << "the refusal touched the destination";

  auto inMissingFolder = client.DownloadPackage(origin + "/files/p.zip", dir / "absent/p.zip");
  ASSERT_FALSE(inMissingFolder);
  EXPECT_EQ(inMissingFolder.error().message(), "no such package");
}

}  // namespace
}  // namespace vn::cloud
