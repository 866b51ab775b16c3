#pragma once
// The Ed25519 public key that code-bearing downloads are checked against.
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace vn::trust {

// The key file that ships beside the program.
inline constexpr const char* kShippedSigningKeyFile = "update-signing-key.pem";

// An Ed25519 public key. Copies share the one immutable OpenSSL key.
class PublicKey {
 public:
  explicit PublicKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
  EVP_PKEY* get() const { return key_.get(); }

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

// A PEM "PUBLIC KEY" block holding an Ed25519 key; any other kind of key is refused.
Result<PublicKey> parsePublicKeyPem(std::string_view pem);

// kShippedSigningKeyFile in the program's folder. No file: std::nullopt (no key configured).
// A file that cannot be read or parsed is an error, so that updates are refused rather than
// installed unchecked.
Result<std::optional<PublicKey>> loadShippedSigningKey(const std::filesystem::path& programDir);

}  // namespace vn::trust
