// Outside input reaching the self-update: the update server's version reply, and the file
// name and address of the installer it names.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/strings.h"
#include "selfupdate/installer_names.h"
#include "selfupdate/update_check.h"
#include "selfupdate/version.h"

namespace {

using vn::selfupdate::InstallerPlatform;

void check(bool holds) {
  if (!holds) std::abort();
}

// A stored name stays inside the updates folder and keeps the installer's kind.
void checkSafeName(const std::string& name, const InstallerPlatform& platform) {
  check(!name.empty() && name != "." && name != "..");
  check(vn::endsWith(vn::toLowerAscii(name), platform.extension));
  for (unsigned char c : name) check(std::isalnum(c) || c == '-' || c == '.' || c == '_');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string endpoint = "https://up.example/api/version";
  for (const InstallerPlatform& platform : {InstallerPlatform{".exe", false, nullptr}, InstallerPlatform{".deb", true, nullptr}}) {
    checkSafeName(vn::selfupdate::safeInstallerName(text, "1.0.21", platform), platform);
    const std::string version = vn::selfupdate::installerVersion(text, platform);
    check(version.empty() || vn::selfupdate::parseVersion(version).has_value());

    auto info = vn::selfupdate::parseVersionReply(text, endpoint, "1.0.20", platform);
    if (!info) continue;
    const int cmp = vn::selfupdate::compareVersions(info->latestVersion, "1.0.20");
    check(cmp == -vn::selfupdate::compareVersions("1.0.20", info->latestVersion));
    check(info->hasUpdate == (cmp > 0) && info->localNewer == (cmp < 0));
    check(!info->hasUpdate || info->resource.has_value());
    if (info->resource) {
      check(info->resource->size >= 0 && info->resource->size <= vn::selfupdate::kMaxInstallerBytes);
      check(vn::startsWith(info->resource->url, "https://") || vn::startsWith(info->resource->url, "http://"));
      checkSafeName(vn::selfupdate::safeInstallerName(info->resource->name, info->latestVersion, platform), platform);
    }
  }
  auto url = vn::selfupdate::resolveResourceURL(endpoint, text);
  if (url) check(vn::startsWith(*url, "https://") || vn::startsWith(*url, "http://"));
  return 0;
}
