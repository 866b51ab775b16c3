#pragma once
// The program's and the injection package's versions, which every cloud call reports in its
// headers. Process-wide: set at start-up and again whenever a newer package is installed.
#include <string>
#include <utility>

namespace vn::cloud {

void SetVersionInfo(std::string clientVersion, std::string injectVersion);
// {client version, injection version}, each trimmed.
std::pair<std::string, std::string> versionInfo();

}  // namespace vn::cloud
