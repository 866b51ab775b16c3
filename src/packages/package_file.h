#pragma once
// The checks of a downloaded package file against its published record.
#include <filesystem>

#include "base/error.h"
#include "base/hash.h"
#include "cloud/cloud_types.h"

namespace vn::packages {

// The file's size and SHA-256 agree with the record (which must carry both); the digest,
// for the signature check that follows.
Result<Sha256Digest> verifyPackageFile(const std::filesystem::path& file, const cloud::Package& package);

}  // namespace vn::packages
