#pragma once
// Closing the browsers an earlier run of the program left behind: at program start (in the
// background) and when the user asks for it.
#include "base/error.h"

namespace vn::chrome {
class Manager;
}

namespace vn::desktop {

// Kills every leftover browser of this data directory's profiles and returns how many there
// were; logs the outcome under "[清理]".
Result<int> CleanOrphanChromes(chrome::Manager& browsers);

}  // namespace vn::desktop
