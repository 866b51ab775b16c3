#pragma once
// Detached signatures of code-bearing downloads: base64 of an Ed25519 signature over the
// file's raw 32-byte SHA-256 digest. Signing the digest rather than the file lets a large
// download be hashed once while it streams and checked without reading it again.
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/hash.h"
#include "trust/signing_key.h"

namespace vn::trust {

// Ok when the signature is the key's over the digest; else "签名校验失败，拒绝安装".
Result<void> verifySignature(const Sha256Digest& fileDigest, std::string_view signatureBase64, const PublicKey& key);

// What every code-bearing download applies after its digest check: without a key there is
// nothing to check against; with one, a missing signature ("缺少签名，拒绝安装") or a wrong
// one ("签名校验失败，拒绝安装") refuses the file.
Result<void> checkSignature(const std::optional<PublicKey>& key, const Sha256Digest& fileDigest,
                            std::string_view signatureBase64);

}  // namespace vn::trust
