#pragma once
// A stand-in for starting an installer, for end-to-end runs and demos against a stand-in
// update server: when VN_UPDATE_INSTALLER_RECORD names a file, a verified installer is not
// started; its path is appended to that file, one a line, and the program quits as after a
// real start. Nothing runs, so the variable can only make an update do less.
#include "selfupdate/installer_platform.h"

namespace vn::selfupdate {

InstallerPlatform withRecordedStartFromEnvironment(InstallerPlatform platform);

}  // namespace vn::selfupdate
