#include "app/update_operations.h"

#include <cstdlib>

#include "base/log.h"
#include "base/strings.h"
#include "cloud/app_config.h"
#include "inject/program_path.h"
#include "selfupdate/update_check.h"
#include "trust/signing_key.h"

namespace vn::app {
namespace {

// The cloud server's address as the sign-in session would choose it, for a program whose
// session service did not start.
std::string configuredServer(const std::string& dataDir) {
  if (const char* env = std::getenv("VN_SERVER_URL"); env && !trimSpace(env).empty()) return std::string(trimSpace(env));
  return cloud::LoadApp(dataDir + "/desktop").ServerURL;
}

Result<std::optional<trust::PublicKey>> shippedSigningKey() {
  const std::filesystem::path program = inject::programPath();
  if (program.empty()) return std::optional<trust::PublicKey>{};
  return trust::loadShippedSigningKey(program.parent_path());
}

}  // namespace

std::shared_ptr<selfupdate::SelfUpdater> makeSelfUpdater(const UpdateNeeds& needs) {
  selfupdate::SelfUpdater::Options o;
  o.dataDir = needs.dataDir;
  o.currentVersion = needs.programVersion;
  o.platform = desktop::installerPlatform();
  o.endpoint = [needs] {
    auto svc = needs.desktop();
    const std::string server = svc ? svc->cloudSession().ServerURL() : configuredServer(needs.dataDir);
    return selfupdate::updateEndpoint(server, cloud::kDefaultServerURL);
  };
  o.stopEverything = [needs] {
    auto svc = needs.desktop();
    if (!svc) return;
    svc->StopForExit();
    svc->cloudSession().Stop();
  };
  o.signingKey = shippedSigningKey();
  if (!o.signingKey) logf("[更新] 更新签名公钥不可用，将拒绝安装更新: {}", o.signingKey.error());
  return std::make_shared<selfupdate::SelfUpdater>(std::move(o));
}

void bindUpdateOperations(OperationTable& ops, std::shared_ptr<selfupdate::SelfUpdater> updater,
                          std::function<void(const std::string& name, const Json& payload)> sendEvent,
                          std::function<void()> quit) {
  ops.add("CheckUpdate", [updater](const Json& args) -> Result<Json> {
    if (auto none = readArguments<>("CheckUpdate", args); !none) return fail(none.error());
    auto info = updater->CheckUpdate();
    if (!info) return fail(info.error());
    return selfupdate::toJson(*info);
  });
  ops.add("DownloadUpdate", [updater, sendEvent](const Json& args) -> Result<Json> {
    if (auto none = readArguments<>("DownloadUpdate", args); !none) return fail(none.error());
    auto path = updater->DownloadUpdate([sendEvent](const selfupdate::UpdateProgress& p) {
      if (sendEvent) sendEvent("vn:update-progress", p.toJson());
    });
    if (!path) return fail(path.error());
    return Json(*path);
  });
  ops.add("InstallUpdate", [updater, quit](const Json& args) -> Result<Json> {
    auto path = readArguments<std::string>("InstallUpdate", args);
    if (!path) return fail(path.error());
    if (auto r = updater->InstallUpdate(std::get<0>(*path), quit); !r) return fail(r.error());
    return Json(nullptr);
  });
}

}  // namespace vn::app
