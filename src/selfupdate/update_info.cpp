#include "selfupdate/update_info.h"

namespace vn::selfupdate {

nlohmann::ordered_json toJson(const UpdateResource& r) {
  nlohmann::ordered_json j{{"name", r.name}, {"url", r.url}, {"sha256", r.sha256}, {"size", r.size}};
  if (!r.signature.empty()) j["signature"] = r.signature;
  return j;
}

nlohmann::ordered_json toJson(const UpdateInfo& info) {
  nlohmann::ordered_json j{{"hasUpdate", info.hasUpdate},
                   {"localNewer", info.localNewer},
                   {"currentVersion", info.currentVersion},
                   {"latestVersion", info.latestVersion},
                   {"updatedAt", info.updatedAt}};
  if (info.resource) j["resource"] = toJson(*info.resource);
  return j;
}

Result<UpdateResource> resourceFromJson(const nlohmann::json& j) {
  if (!j.is_object()) return fail("安装包信息不是对象");
  UpdateResource r;
  try {
    r.name = j.value("name", "");
    r.url = j.value("url", "");
    r.sha256 = j.value("sha256", "");
    r.signature = j.value("signature", "");
    if (j.contains("size") && !j["size"].is_null()) r.size = j["size"].get<int64_t>();
  } catch (const nlohmann::json::exception& e) {
    return failf("安装包信息格式不对: {}", e.what());
  }
  return r;
}

}  // namespace vn::selfupdate
