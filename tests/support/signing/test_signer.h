#pragma once
// A throw-away Ed25519 key pair for tests and the stand-in cloud: signs file digests the way
// the publisher of packages and installers does.
#include <filesystem>
#include <memory>
#include <string>

#include "base/hash.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace vn::testsupport {

class TestSigner {
 public:
  // A fresh key pair; aborts if OpenSSL cannot make one (a broken test machine).
  TestSigner();

  // The public key as a PEM "PUBLIC KEY" block.
  std::string publicKeyPem() const;
  // Writes publicKeyPem() to dir/update-signing-key.pem, where the program looks for its key.
  void installPublicKey(const std::filesystem::path& dir) const;
  // Base64 of the Ed25519 signature over the raw digest.
  std::string sign(const Sha256Digest& digest) const;
  // sign(sha256(bytes)).
  std::string signFile(std::string_view bytes) const { return sign(sha256(bytes)); }

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace vn::testsupport
