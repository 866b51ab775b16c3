/*
 * Reads the profile through a DevTools client whose ownership it shares. A null client is allowed:
 * the page then counts as gone and collect fails with the not-connected error.
 */
#include "refresh/profile_page.h"

#include "cdp/client.h"

namespace vn::refresh {

namespace {

class DevtoolsPage final : public ProfilePage {
 public:
  explicit DevtoolsPage(std::shared_ptr<cdp::Client> client) : client_(std::move(client)) {}

  Result<inject::CollectResult> collect() override {
    if (!client_) return fail(cdp::ErrNotConnected);
    return inject::Collect(*client_);
  }
  bool gone() const override { return !client_ || !client_->Connected(); }

 private:
  std::shared_ptr<cdp::Client> client_;
};

}  // namespace

std::unique_ptr<ProfilePage> devtoolsPage(std::shared_ptr<cdp::Client> client) {
  return std::make_unique<DevtoolsPage>(std::move(client));
}

}  // namespace vn::refresh
