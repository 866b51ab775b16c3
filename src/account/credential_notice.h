#pragma once
// Telling the user that stored credentials cannot be opened with the current key: those
// accounts cannot log in until they get new credentials, or until the old key comes back.
#include <optional>
#include <string_view>

#include "account/store.h"
#include "base/notice.h"

namespace vn::account {

inline constexpr const char* kUnreadableCredentialsNotice = "credentials-unreadable";

// None when every stored credential opens. keyFile: where the key is kept; empty where the
// system keeps it for the user (Windows).
std::optional<Notice> unreadableCredentialsNotice(const Store& store, std::string_view keyFile);

}  // namespace vn::account
