#pragma once
// Which published package to take, and the file name its download is saved under.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_types.h"

namespace vn::packages {

// The package with the highest version (packages without one are skipped); among equal
// versions the later createdAt text wins, and on complete equality the earlier in the list.
std::optional<cloud::Package> pickLatest(const std::vector<cloud::Package>& packages);

// ASCII letters, digits, ".", "-" and "_" stay, every other character becomes "_", leading
// dots go; an empty result is "package.zip". A published name never steers a path.
std::string safeFileName(std::string_view name);

// The package's own name when it is a ".zip" name, else "vrnl-src-<version>.zip"; safe either way.
std::string downloadFileName(const cloud::Package& package);

}  // namespace vn::packages
