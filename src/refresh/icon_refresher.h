#pragma once
// Whoever gives account browser windows their identity and icon: told when an account's
// avatar changed, so its running window can show the new picture.
#include <string>

namespace vn::refresh {

class IconRefresher {
 public:
  virtual ~IconRefresher() = default;
  // Called on a task of its own; may take as long as fetching the picture takes.
  virtual void reapply(const std::string& accountId) = 0;
};

}  // namespace vn::refresh
