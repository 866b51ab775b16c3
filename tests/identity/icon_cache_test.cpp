// Names of an account's icon and identity, the icon cache and the avatar download.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/scratch_dir.h"
#include "identity/avatar_download.h"
#include "identity/icon_cache.h"
#include "identity/icon_names.h"
#include "identity/picture_fixtures.h"
#include "support/loopback/http_stub.h"

namespace vn::identity {
namespace {

namespace fs = std::filesystem;

account::Account accountWith(std::string uid, std::string id, std::string avatar) {
  account::Account a;
  a.UID = std::move(uid);
  a.ID = std::move(id);
  a.Avatar = std::move(avatar);
  return a;
}

TEST(IconNames, KeyIdentityAndFileName) {
  const std::string url = "https://cdn.example.com/avatar/42.png";
  auto a = accountWith("1234567890", "2f1e-uuid", url);
  // The tag is fixed for this URL, and the application id and the file name both carry it. A
  // change in how it is made would therefore rename cached icons and change the identity of
  // windows.
  EXPECT_EQ(avatarTag(url), "8c0e1431");
  EXPECT_EQ(applicationId(iconKey(a), avatarTag(url)), "Brimel.VN.1234567890.8c0e1431");
  EXPECT_EQ(iconFileName(iconKey(a), avatarTag(url)), "1234567890-8c0e1431.ico");

  struct Case {
    std::string uid, id, key;
  };
  // The UID is taken before the ID, and "account" stands in when neither leaves a usable
  // character. Slashes, backslashes, spaces and the non-ASCII characters are dropped while dots,
  // underscores and hyphens stay, so "../../x" becomes "....x", a single path component.
  const Case keys[] = {
      {"", "账号！！", "account"},
      {"", "", "account"},
      {"", "ab/c d\\..e_f-9", "abcd..e_f-9"},
      {"  77 ", "ignored", "77"},
      {"../../x", "id", "....x"},
  };
  for (const auto& k : keys) EXPECT_EQ(iconKey(accountWith(k.uid, k.id, url)), k.key) << k.id;
}

TEST(AvatarUrl, OnlyHttpAndHttpsAreFetched) {
  for (const char* good : {"http://a/b.png", "https://a/b.png", "HTTPS://A/B.PNG"}) {
    EXPECT_TRUE(checkAvatarUrl(good)) << good;
  }
  // "httpx" and the leading space show that the scheme has to match as a whole from the first
  // character.
  for (const char* bad : {"file:///etc/passwd", "ftp://a/b.png", "gopher://a", "data:image/png;base64,AAAA",
                          "javascript:alert(1)", "//a/b.png", "", "httpx://a", " http://a"}) {
    auto checked = checkAvatarUrl(bad);
    ASSERT_FALSE(checked) << bad;
    // The download must refuse with the same message as the check, so a caller that skips the
    // check gets the same answer.
    auto fetched = downloadAvatar(bad);
    ASSERT_FALSE(fetched) << bad;
    EXPECT_EQ(fetched.error().message(), checked.error().message());
  }
}

TEST(AvatarDownload, StatusOtherThan200FailsAndALongBodyIsCut) {
  // 4096 bytes over the limit. The download still succeeds and returns exactly the first
  // kMaxAvatarBytes bytes, so success does not mean that the body is complete.
  const std::string huge(kMaxAvatarBytes + 4096, 'x');
  testsupport::HttpStub server([&](const std::string& target, int) -> testsupport::HttpStub::Answer {
    if (target == "/missing.png") return {404, "no", "text/plain"};
    return {200, huge, "image/png"};
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  auto missing = downloadAvatar(base + "/missing.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "下载头像失败：HTTP 404");
  auto cut = downloadAvatar(base + "/huge.png");
  ASSERT_TRUE(cut) << cut.error().message();
  EXPECT_EQ(cut->size(), kMaxAvatarBytes);
}

class IconCacheTest : public ::testing::Test {
 protected:
  // The download function copies bytes but captures this, so the cache must not outlive the
  // fixture. Each requested URL lands in downloads_, which is how a test counts downloads.
  IconCache cacheServing(std::string bytes) {
    return IconCache(dir_.path(), [this, bytes](const std::string& url) -> Result<std::string> {
      downloads_.push_back(url);
      return bytes;
    });
  }
  // With the error code overload a folder that does not exist gives an empty list instead of an
  // exception. The names are sorted because directory order is unspecified.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(dir_.path()) / "desktop" / "avatars", ec)) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  vn::testing::ScratchDir dir_;
  std::vector<std::string> downloads_;
};

TEST_F(IconCacheTest, BuildsOnceThenUsesTheFileWithoutNetwork) {
  auto cache = cacheServing(testing::pngOf(testing::solid(20, 20, 1, 2, 3)));
  auto a = accountWith("555", "id", "https://x/a.png");
  auto first = cache.accountIcon(a);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->icoPath, (fs::path(dir_.path()) / "desktop/avatars" / ("555-" + avatarTag(a.Avatar) + ".ico")).string());
  EXPECT_EQ(first->appId, "Brimel.VN.555." + avatarTag(a.Avatar));
  auto second = cache.accountIcon(a);
  ASSERT_TRUE(second);
  // Still one download after two calls: the second was answered from the file.
  EXPECT_EQ(downloads_.size(), 1u);
  // Mode 0644. The mask leaves the set-id and sticky bits out of the comparison.
  EXPECT_EQ(fs::status(first->icoPath).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// "555-2" and "5550" both begin with "555", and the file of "555-2" even begins with "555-".
// Removing old icons by a plain prefix would delete those of the other accounts too.
TEST_F(IconCacheTest, ANewAvatarReplacesTheAccountsOldIconOnly) {
  auto cache = cacheServing(testing::pngOf(testing::solid(8, 8, 1, 2, 3)));
  ASSERT_TRUE(cache.accountIcon(accountWith("555", "id", "https://x/old.png")));
  ASSERT_TRUE(cache.accountIcon(accountWith("555-2", "other", "https://x/old.png")));
  ASSERT_TRUE(cache.accountIcon(accountWith("5550", "third", "https://x/old.png")));
  auto fresh = cache.accountIcon(accountWith("555", "id", "https://x/new.png"));
  ASSERT_TRUE(fresh);
  // files() sorts by bytes, so "555-2-" comes before "5550-" because '-' is less than '0'. Where
  // the first name falls depends on the tag of the new URL, so another URL may need another order
  // here.
  EXPECT_EQ(files(), (std::vector<std::string>{"555-" + avatarTag("https://x/new.png") + ".ico",
                                               "555-2-" + avatarTag("https://x/old.png") + ".ico",
                                               "5550-" + avatarTag("https://x/old.png") + ".ico"}));
}

TEST_F(IconCacheTest, RefusalsLeaveNoFileBehind) {
  // The download succeeds and hands over GIF bytes, so the refusal comes from building the icon.
  auto gif = cacheServing(std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13));
  auto refused = gif.accountIcon(accountWith("9", "id", "https://x/a.gif"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("头像不是可识别的图片: ")) << refused.error().message();

  // The same cache gives a different message for an empty avatar: that case is settled before any
  // picture is looked at.
  auto none = gif.accountIcon(accountWith("9", "id", ""));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "账号没有头像");

  // With the real download function the file URL is refused for its scheme, so no server is
  // needed.
  IconCache real(dir_.path(), downloadAvatar);
  auto local = real.accountIcon(accountWith("9", "id", "file:///etc/hostname"));
  ASSERT_FALSE(local);
  EXPECT_NE(local.error().message().find("http"), std::string::npos);
  EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace vn::identity
