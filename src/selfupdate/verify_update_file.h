#pragma once
// The check every installer passes before it is kept or started: the size the server
// published (when it did) and the SHA-256 digest it published (always required).
#include <filesystem>

#include "base/error.h"
#include "base/hash.h"
#include "selfupdate/update_info.h"

namespace vn::selfupdate {

struct VerifiedFile {
  Sha256Digest digest;
  int64_t size = 0;  // the bytes the digest was taken over
};

// The file's digest and size when it matches the resource; the refusal otherwise.
Result<VerifiedFile> verifyUpdateFile(const std::filesystem::path& path, const UpdateResource& resource);

}  // namespace vn::selfupdate
