#pragma once
// stamp.json: the record of the last install in the package root.
#include <chrono>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "cloud/cloud_types.h"

namespace vn::packages {

// {"injectVersion", "name", "key" (left out when empty), "sha256", "installedAt" (RFC 3339,
// local offset)}, two-space indentation and a final line break.
std::string stampText(const cloud::Package& package, std::chrono::system_clock::time_point installedAt);
Result<void> writeStamp(const std::filesystem::path& file, const cloud::Package& package,
                        std::chrono::system_clock::time_point installedAt);

}  // namespace vn::packages
