#include "trust/signature.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "base/base64.h"
#include "base/strings.h"

namespace vn::trust {
namespace {

constexpr size_t kEd25519SignatureBytes = 64;

}  // namespace

Result<void> verifySignature(const Sha256Digest& fileDigest, std::string_view signatureBase64, const PublicKey& key) {
  auto refused = [] { return fail("签名校验失败，拒绝安装"); };
  auto signature = base64::decode(trimSpace(signatureBase64));
  if (!signature || signature->size() != kEd25519SignatureBytes || !key.get()) return refused();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 hashes internally; it takes no separate digest algorithm.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return refused();
  const int verdict = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                                       signature->size(), fileDigest.data(), fileDigest.size());
  if (verdict != 1) {
    ERR_clear_error();
    return refused();
  }
  return {};
}

Result<void> checkSignature(const std::optional<PublicKey>& key, const Sha256Digest& fileDigest,
                            std::string_view signatureBase64) {
  if (!key) return {};
  if (trimSpace(signatureBase64).empty()) return fail("缺少签名，拒绝安装");
  return verifySignature(fileDigest, signatureBase64, *key);
}

}  // namespace vn::trust
