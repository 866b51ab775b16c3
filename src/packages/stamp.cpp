#include "packages/stamp.h"

#include <nlohmann/json.hpp>

#include "base/atomic_file.h"
#include "base/strings.h"
#include "cloud/signin_files.h"

namespace vn::packages {

std::string stampText(const cloud::Package& package, std::chrono::system_clock::time_point installedAt) {
  nlohmann::ordered_json j;
  j["injectVersion"] = std::string(trimSpace(package.Version));
  j["name"] = package.Name;
  if (!package.Key.empty()) j["key"] = package.Key;
  j["sha256"] = package.SHA256;
  j["installedAt"] = cloud::rfc3339Local(installedAt);
  return j.dump(2) + "\n";
}

Result<void> writeStamp(const std::filesystem::path& file, const cloud::Package& package,
                        std::chrono::system_clock::time_point installedAt) {
  return writeFileAtomic(file.string(), stampText(package, installedAt));
}

}  // namespace vn::packages
