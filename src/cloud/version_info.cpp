#include "cloud/version_info.h"

#include <mutex>
#include <shared_mutex>

#include "base/strings.h"

namespace vn::cloud {
namespace {

std::shared_mutex mu;
std::pair<std::string, std::string> versions;

}  // namespace

void SetVersionInfo(std::string clientVersion, std::string injectVersion) {
  std::unique_lock lk(mu);
  versions = {std::string(trimSpace(clientVersion)), std::string(trimSpace(injectVersion))};
}

std::pair<std::string, std::string> versionInfo() {
  std::shared_lock lk(mu);
  return versions;
}

}  // namespace vn::cloud
