#pragma once
// The two installer forms the program knows, without a way to start anything.
#include "selfupdate/installer_platform.h"

namespace vn::selfupdate::testing {

inline InstallerPlatform windowsForm() { return {".exe", false, nullptr}; }
inline InstallerPlatform linuxForm() { return {".deb", true, nullptr}; }

}  // namespace vn::selfupdate::testing
