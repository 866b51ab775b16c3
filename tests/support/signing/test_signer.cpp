#include "support/signing/test_signer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <fstream>

#include "base/base64.h"
#include "trust/signing_key.h"

namespace vn::testsupport {

TestSigner::TestSigner() {
  EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!raw) std::abort();
  key_.reset(raw, &EVP_PKEY_free);
}

std::string TestSigner::publicKeyPem() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key_.get()) != 1) std::abort();
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

void TestSigner::installPublicKey(const std::filesystem::path& dir) const {
  std::ofstream(dir / trust::kShippedSigningKeyFile, std::ios::binary) << publicKeyPem();
}

std::string TestSigner::sign(const Sha256Digest& digest) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char signature[64];
  size_t size = sizeof signature;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &size, digest.data(), digest.size()) != 1) {
    std::abort();
  }
  return base64::encode(std::string_view(reinterpret_cast<const char*>(signature), size));
}

}  // namespace vn::testsupport
