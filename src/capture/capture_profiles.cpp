// Capture profiles: their names, the clean-up of those no browser and no pending install
// needs, and the removal of one capture's profile.
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/log.h"
#include "chrome/browser_paths.h"
#include "chrome/manager.h"
#include "chrome/utf8_path.h"
#include "capture/capture.h"
#include "capture/capture_session.h"
#include "chrome/profile_release.h"

namespace vn::capture {

namespace {

constexpr std::string_view kCaptureProfileBase = "_capture";

}  // namespace

std::string captureProfileDirFor(int64_t unixMs) { return fmt::format("{}-{}", kCaptureProfileBase, unixMs); }

bool isCaptureProfileName(std::string_view name) {
  if (!name.starts_with(kCaptureProfileBase)) return false;
  std::string_view rest = name.substr(kCaptureProfileBase.size());
  if (rest.empty()) return true;
  if (rest.front() != '-' || rest.size() == 1) return false;
  rest.remove_prefix(1);
  return rest.find_first_not_of("0123456789") == std::string_view::npos;
}

void Capture::cleanupCaptureProfiles() {
  std::unordered_set<std::string> inUse;
  for (const auto& instance : browsers_.List()) inUse.insert(instance->ProfileDir);
  {
    std::lock_guard lk(mu_);
    for (const auto& [src, pending] : pending_) inUse.insert(src);
  }
  // A browser that has just been stopped may still be running its last moments.
  const auto usedByProcesses = chrome::profilesInUseByProcesses().value_or(std::unordered_set<std::string>{});

  namespace fs = std::filesystem;
  for (std::string_view kind : chrome::Kinds) {
    std::vector<std::string> doomed;
    std::error_code ec;
    for (fs::directory_iterator it(chrome::pathFromUtf8(browsers_.ProfileRootFor(kind)), ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code typeEc;
      if (!it->is_directory(typeEc)) continue;
      std::string name = chrome::pathToUtf8(it->path().filename());
      if (!isCaptureProfileName(name) || inUse.contains(name)) continue;
      if (usedByProcesses.contains(browsers_.ProfilePathIn(kind, name))) continue;
      doomed.push_back(std::move(name));
    }
    for (const auto& name : doomed) {
      if (auto removed = browsers_.RemoveProfileIn(kind, name); !removed) {
        logf("[采集] 清理临时 profile {}/{} 失败: {}", kind, name, removed.error());
      } else {
        logf("[采集] 已清理临时 profile {}/{}", kind, name);
      }
    }
  }
}

void Capture::removeCaptureProfile(const CaptureSession& cs) {
  if (!chrome::waitProfileReleased(browsers_.ProfilePathIn(cs.Kind, cs.ProfileDir), cs.Browser,
                                  chrome::kProfileReleaseWait)) {
    logf("[采集] 清理临时 profile {} 失败（下次采集前再清）: {}", cs.ProfileDir, "采集浏览器仍未退出");
    return;
  }
  if (auto removed = browsers_.RemoveProfileIn(cs.Kind, cs.ProfileDir); !removed) {
    logf("[采集] 清理临时 profile {} 失败（下次采集前再清）: {}", cs.ProfileDir, removed.error());
  }
}

}  // namespace vn::capture
