#pragma once
// Where injection packages come from: the cloud sign-in session, or a stand-in in tests.
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"
#include "cloud/cloud_types.h"

namespace vn::packages {

class Source {
 public:
  virtual ~Source() = default;
  virtual Result<std::vector<cloud::Package>> CloudListPackages() = 0;
  // Saves the file at url to destination (the download caps apply); a stop requested on cancel
  // ends the transfer early, as a failure.
  virtual Result<void> CloudDownloadPackage(const std::string& url, const std::string& destination,
                                            std::stop_token cancel) = 0;
  // Checks and repairs the sign-in (signs in again with the remembered password when it is gone).
  virtual Result<void> Refresh() = 0;
};

}  // namespace vn::packages
