#pragma once
// settings.json: every account's Settings in one object keyed by account id.
#include <string>
#include <unordered_map>

#include "base/error.h"
#include "service/settings.h"

namespace vn::service {

using SettingsMap = std::unordered_map<std::string, Settings>;

inline constexpr const char* kSettingsFileName = "settings.json";

// Never fails: a missing file is an empty map; an unreadable or undecodable one is logged and
// also gives an empty map. Every entry comes back migrated and repaired.
SettingsMap loadSettingsFile(const std::string& dataDir);

// Two-space indentation, members in byte order of the account id, keys in field order.
std::string encodeSettingsFile(const SettingsMap& settings);

// Replaces settings.json atomically (unique temporary name in the same folder, then rename).
Result<void> writeSettingsFile(const std::string& dataDir, const std::string& text);

}  // namespace vn::service
