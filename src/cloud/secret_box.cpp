#include "cloud/secret_box.h"

#include "base/base64.h"

namespace vn::cloud {
namespace {

// A fixed value of this program, bound into every protected value (the data-protection API's
// optional entropy; elsewhere authenticated with the value). Not a key: the protection's key
// is the current user's.
constexpr std::string_view kEntropy = "vn-desktop/cloud";
static_assert(kEntropy.size() == 16);

constexpr std::string_view kProtectedPrefix = "dp1:";

}  // namespace

Result<std::string> protectSecret(platform::CredentialProtector& protector, std::string_view password) {
  if (password.empty()) return fail("密码为空");
  auto sealed = protector.protect(password, kEntropy);
  if (!sealed) return failWrap("加密记住的密码失败", sealed.error());
  return base64::encode(*sealed);
}

Result<std::string> unprotectSecret(platform::CredentialProtector& protector, std::string_view secret) {
  auto bytes = base64::decode(secret);
  if (!bytes || bytes->empty()) return fail("记住的密码已损坏");
  auto plain = protector.unprotect(*bytes, kEntropy);
  if (!plain) return failWrap("解密记住的密码失败", plain.error());
  return std::move(*plain);
}

Result<std::string> protectSessionValue(platform::CredentialProtector& protector, std::string_view plain) {
  if (plain.empty()) return std::string();
  auto sealed = protector.protect(plain, kEntropy);
  if (!sealed) return failWrap("加密登录态失败", sealed.error());
  return std::string(kProtectedPrefix) + base64::encode(*sealed);
}

Result<std::string> openSessionValue(platform::CredentialProtector& protector, std::string_view stored) {
  if (!stored.starts_with(kProtectedPrefix)) return std::string(stored);
  auto bytes = base64::decode(stored.substr(kProtectedPrefix.size()));
  if (!bytes || bytes->empty()) return fail("登录态已损坏");
  auto plain = protector.unprotect(*bytes, kEntropy);
  if (!plain) return failWrap("解密登录态失败", plain.error());
  return std::move(*plain);
}

}  // namespace vn::cloud
