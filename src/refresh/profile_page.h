#pragma once
// The running page a refresh reads the profile from.
#include <memory>

#include "base/error.h"
#include "inject/collect_script.h"

namespace vn::cdp {
class Client;
}

namespace vn::refresh {

class ProfilePage {
 public:
  virtual ~ProfilePage() = default;
  // One reading of what the page knows about its character.
  virtual Result<inject::CollectResult> collect() = 0;
  // The instance was stopped or lost its page: nothing more will come from it.
  virtual bool gone() const = 0;
};

// The page behind an account's DevTools connection; a stop closes that connection.
std::unique_ptr<ProfilePage> devtoolsPage(std::shared_ptr<cdp::Client> client);

}  // namespace vn::refresh
