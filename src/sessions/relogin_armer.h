#pragma once
// Arming an account's re-login from outside the sessions component (a restore of a killed
// run): it then lives by the component's own rules, so the account's card shows when it comes
// back, a later start or stop of the account voids it, and at its time it starts only an
// account that still exists, is not running and still has auto re-login on.
#include <chrono>
#include <string>

namespace vn::sessions {

class ReloginArmer {
 public:
  virtual ~ReloginArmer() = default;

  // Arms the account's re-login at `at` in place of whatever was armed for it; `why` is what
  // the listeners are told. The caller's own account line says why it comes back.
  virtual void armReloginAt(const std::string& id, std::chrono::system_clock::time_point at, bool headless,
                            const std::string& why) = 0;
  // Voids the account's armed re-login, if any.
  virtual void cancelRelogin(const std::string& id) = 0;
};

}  // namespace vn::sessions
