#pragma once
// Which of a release's files is the installer, the name it is stored under, the version an
// installer's file name carries, and where the installer is downloaded from.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "selfupdate/installer_platform.h"
#include "selfupdate/update_info.h"

namespace vn::selfupdate {

// The file name a resource names: its name, else its url, cut after the last "/" or "\".
std::string resourceBaseName(const UpdateResource& r);
// The resource named exactly "vn-desktop-setup-<version><ext>" (any letter case), else the
// first one ending in the extension, else none.
std::optional<UpdateResource> pickInstaller(const std::vector<UpdateResource>& resources, std::string_view version,
                                            const InstallerPlatform& platform);
// A file name safe to create in the updates folder: ASCII letters, digits, "-", "." and "_"
// only, ending in the extension; the default installer name when the served one is unusable.
std::string safeInstallerName(std::string_view name, std::string_view version, const InstallerPlatform& platform);
// The version in "…setup-<version><ext>", empty when the name has no valid one.
std::string installerVersion(std::string_view fileName, const InstallerPlatform& platform);
// raw resolved against the version endpoint; only http and https addresses with a host.
Result<std::string> resolveResourceURL(std::string_view endpoint, std::string_view raw);

}  // namespace vn::selfupdate
