#pragma once
// Extraction of a downloaded injection package. The archive comes from outside, so nothing in
// it is trusted: it must hold exactly the allowed entries, each a plain file under its size
// cap (checked against the declared size first and against the bytes actually written),
// names that could point anywhere else are refused before anything is written, and the
// extracted folder must carry the published version and pass the asset check.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace vn::packages {

struct AllowedEntry {
  std::string_view name;
  uint64_t cap;  // bytes
};

inline constexpr AllowedEntry kAllowedEntries[] = {
    {"assets/game-panel.js", 32ull << 20},
    {"assets/lib.built.js", 16ull << 20},
    {"assets/tasks.json", 16ull << 20},
    {"assets/manifest.json", 1ull << 20},
};
inline constexpr uint64_t kMaxExtractedBytes = 64ull << 20;

// Extracts the package file into target (created; left behind on failure for the caller to
// remove) and checks it against the published version.
Result<void> extractPackage(const std::filesystem::path& zipFile, const std::filesystem::path& target,
                            std::string_view publishedVersion);
// The same for an archive held in memory.
Result<void> extractPackageBytes(std::string_view zipBytes, const std::filesystem::path& target,
                                 std::string_view publishedVersion);

}  // namespace vn::packages
