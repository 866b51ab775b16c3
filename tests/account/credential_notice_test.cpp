#include "account/credential_notice.h"

#include <gtest/gtest.h>

#include "platform/credential_protector.h"
#include "store_fixture.h"

namespace vn::account {
namespace {

using testing::accountWith;
using testing::StoreFixture;

// Saves accounts with credentials under the fixture's key; each account is named after its
// uid unless the uid is in `nameless`.
void saveAccounts(const StoreFixture& f, int count, std::string_view nameless = "") {
  auto s = f.open();
  for (int i = 1; i <= count; ++i) {
    Account a = accountWith("id" + std::to_string(i), std::to_string(100 + i), i);
    a.Name = std::to_string(100 + i) == nameless ? "" : "指挥官" + std::to_string(i);
    a.ServerInfoToken = "token-" + std::to_string(i);
    ASSERT_TRUE(s->Add(a));
  }
  ASSERT_TRUE(s->Save());
}

std::unique_ptr<Store> underAnotherKey(const StoreFixture& f) {
  auto s = NewStore(f.file, platform::newCredentialProtector(f.dir / "other/protect.key"));
  if (!s) throw std::runtime_error(s.error().message());
  return std::move(*s);
}

TEST(CredentialNotice, NamesTheAccountsAndWhereTheKeyBelongs) {
  StoreFixture f;
  saveAccounts(f, 2, "102");
  EXPECT_EQ(unreadableCredentialsNotice(*f.open(), "/home/u/.config/vn-desktop/protect.key"), std::nullopt);

  auto other = underAnotherKey(f);
  auto notice = unreadableCredentialsNotice(*other, "/home/u/.config/vn-desktop/protect.key");
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->kind, "credentials-unreadable");
  EXPECT_EQ(notice->message,
            "2 个账号（指挥官1、102）保存的登录凭证无法用当前的凭据密钥解开，这些账号需要重新导入凭证才能自动登录。"
            "如果密钥文件 /home/u/.config/vn-desktop/protect.key 丢失或被替换过，放回原来的文件并重启程序即可恢复，"
            "但在那之前新导入的凭证届时要再导入一次。");

  // Where the system keeps the key for the user, there is no file to put back.
  auto systemKept = unreadableCredentialsNotice(*other, "");
  ASSERT_TRUE(systemKept);
  EXPECT_EQ(systemKept->message,
            "2 个账号（指挥官1、102）保存的登录凭证无法由当前用户解开，可能来自另一个用户或另一台电脑；"
            "这些账号需要重新导入凭证才能自动登录。");

  // A new credential for every such account ends the notice.
  Account patch;
  patch.ServerInfoToken = "fresh";
  ASSERT_TRUE(other->Update("id1", patch));
  ASSERT_TRUE(other->Update("id2", patch));
  EXPECT_EQ(unreadableCredentialsNotice(*other, "k"), std::nullopt);
}

TEST(CredentialNotice, ManyAccountsAreCountedWithTheFirstFewNamed) {
  StoreFixture f;
  saveAccounts(f, 7);
  auto notice = unreadableCredentialsNotice(*underAnotherKey(f), "k");
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->message.substr(0, notice->message.find("）") + 3),
            "7 个账号（指挥官1、指挥官2、指挥官3、指挥官4、指挥官5 等）");
}

}  // namespace
}  // namespace vn::account
