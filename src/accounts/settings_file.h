#pragma once
// settings.json: every account's Settings in one object keyed by account id.
#include <chrono>
#include <string>
#include <unordered_map>

#include "base/error.h"
#include "accounts/settings.h"

namespace vn::accounts {

using SettingsMap = std::unordered_map<std::string, Settings>;

inline constexpr const char* kSettingsFileName = "settings.json";
// The temporary files a write of settings.json makes beside it (glob pattern).
inline constexpr const char* kSettingsTempPattern = "settings.json.*.tmp";

struct LoadedSettings {
  SettingsMap map;
  // Set when the file existed but could not be used: the user is told, and the file itself
  // was first kept as a dated copy beside it (copyPath; empty when even that failed), so the
  // next save cannot take every other account's settings with it.
  std::string problem;
  std::string copyPath;
};

// Never fails: a missing file is an empty map; an unreadable or undecodable one is logged,
// kept as a dated copy and also gives an empty map. Every entry comes back migrated and
// repaired. `now` names the copy.
LoadedSettings loadSettingsFile(const std::string& dataDir, std::chrono::system_clock::time_point now);

// Two-space indentation, members in byte order of the account id, keys in field order.
std::string encodeSettingsFile(const SettingsMap& settings);

// Replaces settings.json atomically (unique temporary name in the same folder, then rename).
Result<void> writeSettingsFile(const std::string& dataDir, const std::string& text);

}  // namespace vn::accounts
