#pragma once
// Dressing a browser's top-level window as an account's own: its identity (the taskbar groups
// windows by it; on X11 the WM_CLASS class name) and its icons, taken from the account's icon
// file. On X11 the browser may rewrite both later; they are set again when it does, for as
// long as the window lives.
#include <string>

#include "base/error.h"

namespace vn::identity {

// True when the window was dressed; false when the browser has no suitable window yet (or it
// would not take the identity), so that a later attempt may succeed; an error when no window
// can be dressed from here, whenever it shows (the icon file unreadable, no display to talk
// to).
Result<bool> ApplyWindowIdentity(int pid, const std::string& appId, const std::string& icoPath);

}  // namespace vn::identity
