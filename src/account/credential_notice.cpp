/*
 * Builds the notice about stored credentials that did not open, from the accounts the store
 * reports. The advice depends on whether a key file is known: with one, restoring that file is
 * offered as a way back; without one, only importing the credentials again.
 */
#include "account/credential_notice.h"

#include <fmt/format.h>

namespace vn::account {

namespace {

// Enough names to recognise the accounts without filling the window.
constexpr size_t kNamesShown = 5;

std::string namesOf(const std::vector<Account>& accounts) {
  std::string out;
  for (size_t i = 0; i < accounts.size() && i < kNamesShown; ++i) {
    if (i > 0) out += "、";
    out += accounts[i].Name.empty() ? accounts[i].UID : accounts[i].Name;
  }
  // With 7 accounts, five names and this suffix appear, while the count in the message still says
  // 7.
  if (accounts.size() > kNamesShown) out += " 等";
  return out;
}

}  // namespace

std::optional<Notice> unreadableCredentialsNotice(const Store& store, std::string_view keyFile) {
  std::vector<Account> accounts = store.UnreadableCredentials();
  if (accounts.empty()) return std::nullopt;
  std::string who = fmt::format("{} 个账号（{}）", accounts.size(), namesOf(accounts));
  std::string message =
      keyFile.empty()
          ? fmt::format("{}保存的登录凭证无法由当前用户解开，可能来自另一个用户或另一台电脑；这些账号需要重新导入凭证才能自动登录。",
                        who)
          : fmt::format("{}保存的登录凭证无法用当前的凭据密钥解开，这些账号需要重新导入凭证才能自动登录。"
                        "如果密钥文件 {} 丢失或被替换过，放回原来的文件并重启程序即可恢复，但在那之前新导入的凭证届时要再导入一次。",
                        who, keyFile);
  return Notice{kUnreadableCredentialsNotice, std::move(message)};
}

}  // namespace vn::account
