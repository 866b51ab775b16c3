#include "app/startup_notices.h"

#include "account/credential_notice.h"
#include "platform/credential_protector.h"

namespace vn::app {

std::vector<Notice> startupNotices(service::Service& svc) {
  std::vector<Notice> notices;
  // The store seals with the current user's default protector.
  if (auto n = account::unreadableCredentialsNotice(svc.store(), platform::defaultProtectKeyFile())) {
    notices.push_back(std::move(*n));
  }
  return notices;
}

Json noticesJson(const std::vector<Notice>& notices) {
  Json out = Json::array();
  for (const Notice& n : notices) out.push_back(Json{{"kind", n.kind}, {"message", n.message}});
  return out;
}

}  // namespace vn::app
