#pragma once
// What the update server says about its newest release, and what a check makes of it.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace vn::selfupdate {

// One downloadable file of a release.
struct UpdateResource {
  std::string name;
  std::string url;        // as served; after a check, absolute
  std::string sha256;     // hexadecimal, any letter case
  int64_t size = 0;       // 0 or less: unknown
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
