#pragma once
// The cloud sign-in session as the package updater's source.
#include <memory>

#include "cloud/cloud_session.h"
#include "packages/source.h"

namespace vn::packages {

// The cloud sign-in session as a package source.
class CloudSessionSource final : public Source {
 public:
  explicit CloudSessionSource(std::shared_ptr<cloud::CloudSession> session) : session_(std::move(session)) {}
  Result<std::vector<cloud::Package>> CloudListPackages() override { return session_->CloudListPackages(); }
  Result<void> CloudDownloadPackage(const std::string& url, const std::string& destination,
                                    std::stop_token cancel) override {
    return session_->CloudDownloadPackage(url, destination, cancel);
  }
  Result<void> Refresh() override { return session_->Refresh(); }

 private:
  std::shared_ptr<cloud::CloudSession> session_;
};

}  // namespace vn::packages
