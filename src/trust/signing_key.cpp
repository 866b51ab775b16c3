#include "trust/signing_key.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <sstream>

#include "base/strings.h"

namespace vn::trust {

Result<PublicKey> parsePublicKeyPem(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) return fail("签名公钥无效");
  EVP_PKEY* raw = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
  if (!raw) {
    // The failure stays on the thread's OpenSSL error queue, where a later unrelated call
    // would find it.
    ERR_clear_error();
    return fail("签名公钥无效");
  }
  std::shared_ptr<EVP_PKEY> key(raw, &EVP_PKEY_free);
  if (EVP_PKEY_get_id(raw) != EVP_PKEY_ED25519) return fail("签名公钥不是 Ed25519 公钥");
  return PublicKey(std::move(key));
}

Result<std::optional<PublicKey>> loadShippedSigningKey(const std::filesystem::path& programDir) {
  const auto file = programDir / kShippedSigningKeyFile;
  std::error_code ec;
  const bool exists = std::filesystem::exists(file, ec);
  if (ec) return failf("读取签名公钥失败: {}", ec.message());
  if (!exists) return std::optional<PublicKey>();
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in || in.bad()) return failf("读取签名公钥失败: {}", file.string());
  auto key = parsePublicKeyPem(text.str());
  if (!key) return failWrap(fmt::format("签名公钥 {} 无效", file.string()), key.error());
  return std::optional<PublicKey>(std::move(*key));
}

}  // namespace vn::trust
