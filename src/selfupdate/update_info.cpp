#include "selfupdate/update_info.h"

#include "base/json_read.h"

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
  for (const char* key : {"name", "url", "sha256", "signature"}) {
    const nlohmann::json* v = jsonread::member(j, key);
    if (v && !v->is_string() && !v->is_null()) return failf("安装包信息格式不对: {} 应为文本", key);
  }
  UpdateResource r;
  r.name = jsonread::textOr(j, "name");
  r.url = jsonread::textOr(j, "url");
  r.sha256 = jsonread::textOr(j, "sha256");
  r.signature = jsonread::textOr(j, "signature");
  if (const nlohmann::json* size = jsonread::member(j, "size"); size && !size->is_null()) {
    auto n = jsonread::integer(*size, "size", 0, kMaxInstallerBytes);
    if (!n) return failWrap("安装包信息格式不对", n.error());
    r.size = *n;
  }
  return r;
}

}  // namespace vn::selfupdate
