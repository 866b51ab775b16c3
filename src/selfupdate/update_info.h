#pragma once
// What the update server says about its newest release, and what a check makes of it.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace vn::selfupdate {

// The largest installer the program downloads or installs. Today's are tens of MiB; the cap
// bounds the disk a server that sends no size, or a false one, can fill.
inline constexpr int64_t kMaxInstallerBytes = 1024LL * 1024 * 1024;

// One downloadable file of a release.
struct UpdateResource {
  std::string name;
  std::string url;        // as served; after a check, absolute
  std::string sha256;     // hexadecimal, any letter case
  int64_t size = 0;       // 0: unknown; never negative, at most kMaxInstallerBytes
  std::string signature;  // base64 detached signature of the digest; empty when none is served
};

struct UpdateInfo {
  bool hasUpdate = false;
  bool localNewer = false;
  std::string currentVersion;
  std::string latestVersion;
  std::string updatedAt;
  std::optional<UpdateResource> resource;  // the installer chosen for download
};

// The page's form; the resource is left out when there is none, the signature when empty.
nlohmann::ordered_json toJson(const UpdateResource& r);
nlohmann::ordered_json toJson(const UpdateInfo& info);
// A resource of the server's reply; missing keys keep their defaults, wrong types fail.
Result<UpdateResource> resourceFromJson(const nlohmann::json& j);

}  // namespace vn::selfupdate
