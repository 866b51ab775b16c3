#pragma once
// Each account's icon file, kept under <data>/desktop/avatars and rebuilt only when the avatar
// URL changes (the file name carries a tag of the URL); the account's older icons are removed
// then. An icon that is already there is used without any network access.
#include <functional>
#include <string>

#include "account/account.h"
#include "base/error.h"

namespace vn::identity {

struct AccountIcon {
  std::string appId;    // the window's identity
  std::string icoPath;  // the icon file
};

class IconCache {
 public:
  using Download = std::function<Result<std::string>(const std::string& url)>;

  IconCache(const std::string& dataDir, Download download);

  // Errors: "账号没有头像", the download's, "头像不是可识别的图片: …", the file's.
  Result<AccountIcon> accountIcon(const account::Account& account) const;
  const std::string& dir() const { return dir_; }

 private:
  void removeOlderIcons(const std::string& key, const std::string& keep) const;

  const std::string dir_;
  const Download download_;
};

}  // namespace vn::identity
