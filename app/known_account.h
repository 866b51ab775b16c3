#pragma once
// Operations that name an account refuse an id the program does not have, even where the
// account's absence would otherwise look like a quiet success (stopping what does not run).
#include <string>

#include "base/error.h"
#include "desktop/desktop.h"

namespace vn::app {

inline Result<void> knownAccount(desktop::Desktop& desk, const std::string& id) {
  if (!desk.accounts().find(id)) return failf("账号不存在: {}", id);
  return {};
}

}  // namespace vn::app
