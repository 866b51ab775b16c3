#pragma once
// Operations that name an account refuse an id the program does not have, even where the
// account's absence would otherwise look like a quiet success (stopping what does not run).
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "desktop/desktop.h"

namespace vn::app {

inline Result<void> knownAccount(desktop::Desktop& desk, const std::string& id) {
  if (!desk.accounts().find(id)) return failf("账号不存在: {}", id);
  return {};
}

// The components once the program is ready and the account exists: a stopped account answers
// "not running" in its operation's own way, but an id the program never had is refused.
inline Result<std::shared_ptr<desktop::Desktop>> readyForKnown(
    const std::function<Result<std::shared_ptr<desktop::Desktop>>()>& ready, const std::string& id) {
  auto desktop = ready();
  if (!desktop) return desktop;
  if (auto known = knownAccount(**desktop, id); !known) return fail(known.error());
  return desktop;
}

}  // namespace vn::app
