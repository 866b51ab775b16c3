#pragma once
// Dressing a browser's top-level window as an account's own: its identity (the taskbar groups
// windows by it; on X11 the WM_CLASS class name) and its icons, taken from the account's icon
// file. On X11 the browser may rewrite both later; they are set again when it does, for as
// long as the window lives.
#include <string>

namespace vn::identity {

// False when the browser has no suitable window yet, or the window would not take the identity.
bool ApplyWindowIdentity(int pid, const std::string& appId, const std::string& icoPath);

}  // namespace vn::identity
