#pragma once
// The remembered password and the session's token and cookie values at rest: protected for
// the current user (platform::CredentialProtector) with a fixed entropy of this program, and
// written as standard Base64. Session values carry a prefix so that a plain value written by
// an earlier version can be told apart and read as it is.
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/credential_protector.h"

namespace vn::cloud {

// "密码为空" / "加密记住的密码失败: …".
Result<std::string> protectSecret(platform::CredentialProtector& protector, std::string_view password);
// "记住的密码已损坏" / "解密记住的密码失败: …".
Result<std::string> unprotectSecret(platform::CredentialProtector& protector, std::string_view secret);

// A session value as stored: the prefix and the protected bytes; an empty value stays empty.
Result<std::string> protectSessionValue(platform::CredentialProtector& protector, std::string_view plain);
// A stored session value: unprotected when it carries the prefix, else as it is (older files).
Result<std::string> openSessionValue(platform::CredentialProtector& protector, std::string_view stored);

}  // namespace vn::cloud
