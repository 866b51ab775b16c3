// Credential protection through the data-protection API (CryptProtectData) under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/credential_protector.h"

namespace vn::platform {
namespace {

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

TEST(WindowsCredentialProtector, RoundTripsAndHidesThePlainText) {
  auto p = newCredentialProtector("ignored-on-windows.key");
  EXPECT_EQ(defaultProtectKeyFile(), "");
  std::string binary("a\0b\xff\x01", 5);
  for (std::string plain : {std::string("token"), binary, std::string("中文凭据"), std::string(20000, 'z')}) {
    for (std::string entropy : {std::string(), std::string("vn-desktop-login")}) {
      auto sealed = p->protect(plain, entropy);
      ASSERT_TRUE(sealed) << sealed.error().message();
      EXPECT_EQ(sealed->find(plain), std::string::npos);
      auto back = p->unprotect(*sealed, entropy);
      ASSERT_TRUE(back) << back.error().message();
      EXPECT_EQ(*back, plain);
    }
  }
}

TEST(WindowsCredentialProtector, RefusesOtherEntropyDamagedBytesAndAnotherUsersValue) {
  auto p = newCredentialProtector();
  auto sealed = p->protect("secret credential", "entropy-one");
  ASSERT_TRUE(sealed) << sealed.error().message();

  std::string damaged = *sealed;
  damaged[damaged.size() - 1] = static_cast<char>(damaged.back() ^ 0x55);
  // Another Windows user's value. Wine binds protection to the user's name, which it reads
  // from WINEUSERNAME: protecting under another name stands for another user.
  char me[256] = {};
  ASSERT_GT(GetEnvironmentVariableA("WINEUSERNAME", me, sizeof me), 0u);
  SetEnvironmentVariableA("WINEUSERNAME", "another-user");
  auto foreign = p->protect("secret credential", "entropy-one");
  SetEnvironmentVariableA("WINEUSERNAME", me);
  ASSERT_TRUE(foreign) << foreign.error().message();

  struct Case {
    const char* name;
    std::string bytes, entropy;
  };
  const Case cases[] = {
      {"other entropy", *sealed, "entropy-two"},
      {"no entropy", *sealed, ""},
      {"damaged bytes", damaged, "entropy-one"},
      {"another user's value", *foreign, "entropy-one"},
      {"cut short", sealed->substr(0, sealed->size() / 2), "entropy-one"},
      {"not protected at all", "plain text", "entropy-one"},
  };
  for (const auto& c : cases) {
    auto r = p->unprotect(c.bytes, c.entropy);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(startsWith(r.error().message(), "凭据解密失败: 错误码 ")) << c.name << ": " << r.error().message();
  }
  auto intact = p->unprotect(*sealed, "entropy-one");
  ASSERT_TRUE(intact);
  EXPECT_EQ(*intact, "secret credential");
}

}  // namespace
}  // namespace vn::platform
