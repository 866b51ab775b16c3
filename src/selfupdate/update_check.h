#pragma once
// Asking the version endpoint for the newest release and choosing its installer.
#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "selfupdate/installer_platform.h"
#include "selfupdate/update_info.h"

namespace vn::selfupdate {

inline constexpr size_t kMaxVersionReplyBytes = 1024 * 1024;
inline constexpr std::chrono::seconds kVersionCheckTimeout{10};

// $VN_UPDATE_URL as it stands; else "<server address>/api/version", the server address being
// the cloud service's (defaultServer when it is empty).
std::string updateEndpoint(std::string_view serverAddress, std::string_view defaultServer);

// The release the endpoint announces, compared with the current version. The endpoint and the
// installer's address (made absolute) must be ones that code may be downloaded from (https,
// or any loopback address); a newer release without a usable installer is an error.
Result<UpdateInfo> fetchUpdateInfo(const std::string& endpoint, const std::string& currentVersion,
                                   const InstallerPlatform& platform);
// The decoding half of fetchUpdateInfo: the reply's body as the endpoint gave it.
Result<UpdateInfo> parseVersionReply(std::string_view body, const std::string& endpoint,
                                     const std::string& currentVersion, const InstallerPlatform& platform);

}  // namespace vn::selfupdate
