#pragma once
// The check every installer passes before it is kept or started: the size the server
// published (when it did) and the SHA-256 digest it published (always required).
#include <filesystem>

#include "base/error.h"
#include "base/hash.h"
#include "selfupdate/update_info.h"

namespace vn::selfupdate {

// The file's digest when it matches the resource; the refusal otherwise.
Result<Sha256Digest> verifyUpdateFile(const std::filesystem::path& path, const UpdateResource& resource);

}  // namespace vn::selfupdate
