#include "trust/signature.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>

#include "base/base64.h"
#include "base/scratch_dir.h"
#include "support/signing/test_signer.h"
#include "trust/signing_key.h"

namespace vn::trust {
namespace {

using testsupport::TestSigner;

PublicKey keyOf(const TestSigner& signer) {
  auto key = parsePublicKeyPem(signer.publicKeyPem());
  if (!key) ADD_FAILURE() << key.error().message();
  return *key;
}

std::string ecPublicKeyPem() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"),
                                                          &EVP_PKEY_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_PUBKEY(bio.get(), key.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

TEST(Signature, OnlyTheKeysSignatureOverThatDigestVerifies) {
  TestSigner signer, stranger;
  const PublicKey key = keyOf(signer);
  const Sha256Digest digest = sha256("package bytes");
  const std::string good = signer.sign(digest);
  std::string flipped = *base64::decode(good);
  flipped[10] ^= 1;

  EXPECT_TRUE(verifySignature(digest, good, key));
  EXPECT_TRUE(verifySignature(digest, "  " + good + "\n", key)) << "surrounding white space is not part of it";
  struct Case {
    const char* what;
    Sha256Digest digest;
    std::string signature;
  };
  const Case refused[] = {
      {"another file", sha256("package bytes!"), good},
      {"another key", digest, stranger.sign(digest)},
      {"a changed bit", digest, base64::encode(flipped)},
      {"cut short", digest, base64::encode(flipped.substr(0, 63))},
      {"not base64", digest, "%%%"},
      {"the digest itself", digest, base64::encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 32))},
  };
  for (const auto& c : refused) {
    auto r = verifySignature(c.digest, c.signature, key);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), "签名校验失败，拒绝安装") << c.what;
  }
}

TEST(Signature, PolicyChecksOnlyWhenAKeyShips) {
  TestSigner signer;
  const std::optional<PublicKey> key = keyOf(signer);
  const Sha256Digest digest = sha256("installer");
  struct Case {
    bool withKey;
    std::string signature;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {false, "", nullptr},
      {false, "garbage", nullptr},
      {true, signer.sign(digest), nullptr},
      {true, "", "缺少签名，拒绝安装"},
      {true, " \n", "缺少签名，拒绝安装"},
      {true, signer.sign(sha256("other")), "签名校验失败，拒绝安装"},
  };
  for (const auto& c : cases) {
    auto r = checkSignature(c.withKey ? key : std::nullopt, digest, c.signature);
    if (!c.error) {
      EXPECT_TRUE(r) << c.signature << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.signature;
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(SigningKey, OnlyEd25519PublicKeysParse) {
  TestSigner signer;
  EXPECT_TRUE(parsePublicKeyPem(signer.publicKeyPem()));
  EXPECT_FALSE(parsePublicKeyPem(ecPublicKeyPem()));
  EXPECT_FALSE(parsePublicKeyPem("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"));
  EXPECT_FALSE(parsePublicKeyPem(""));
}

TEST(SigningKey, ShippedKeyMissingMeansNoneBrokenMeansRefuse) {
  testing::ScratchDir dir;
  auto none = loadShippedSigningKey(dir.path());
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_FALSE(none->has_value());

  TestSigner signer;
  signer.installPublicKey(dir.path());
  auto shipped = loadShippedSigningKey(dir.path());
  ASSERT_TRUE(shipped) << shipped.error().message();
  ASSERT_TRUE(shipped->has_value());
  const Sha256Digest digest = sha256("x");
  EXPECT_TRUE(verifySignature(digest, signer.sign(digest), **shipped));

  std::ofstream(dir / kShippedSigningKeyFile, std::ios::trunc) << "not a key";
  EXPECT_FALSE(loadShippedSigningKey(dir.path()));
}

}  // namespace
}  // namespace vn::trust
