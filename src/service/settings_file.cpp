/*
 * Turns the text of settings.json into a map of settings and back. Loading reads, decodes and
 * repairs, in that order; a failure in either of the first two steps ends in an empty map. Saving
 * is split into encoding and writing, so a caller can fix the text first and put it on disk as a
 * separate step.
 */
#include "service/settings_file.h"

#include <algorithm>
#include <vector>

#include "base/atomic_file.h"
#include "base/log.h"

namespace vn::service {

namespace {

std::string settingsPath(const std::string& dataDir) { return dataDir + "/" + kSettingsFileName; }

// All or nothing: one entry that settingsFromJson rejects fails the whole decode, and
// loadSettingsFile then drops the other accounts' entries too.
Result<SettingsMap> decodeSettingsFile(const std::string& text) {
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(Error(e.what()));
  }
  SettingsMap out;
  // A file holding just null means no settings and is not an error, unlike an array or a number.
  if (root.is_null()) return out;
  if (!root.is_object()) return failf("cannot unmarshal {} into the settings map", root.type_name());
  for (const auto& [id, value] : root.items()) {
    auto s = settingsFromJson(value);
    if (!s) return fail(s.error());
    out[id] = std::move(*s);
  }
  return out;
}

void repairLoaded(Settings& s) {
  // Runs first, on the periods as decoded; afterwards an empty list would already have been filled
  // with the default period.
  migrateLegacySchedule(s);
  if (s.Periods.empty()) s.Periods = {defaultPeriod()};
  for (auto& p : s.Periods) p = sanitizePeriod(p);
  s.ReloginMin = repairReloginMin(s.ReloginMin);
}

}  // namespace

SettingsMap loadSettingsFile(const std::string& dataDir) {
  auto text = readFile(settingsPath(dataDir));
  if (!text) {
    if (!text.error().is(errNotExist())) logf("[设置] 读取失败，按「无设置」处理: {}", text.error());
    return {};
  }
  auto decoded = decodeSettingsFile(*text);
  if (!decoded) {
    logf("[设置] 解析失败，按「无设置」处理: {}", decoded.error());
    return {};
  }
  for (auto& [id, s] : *decoded) repairLoaded(s);
  return std::move(*decoded);
}

std::string encodeSettingsFile(const SettingsMap& settings) {
  std::vector<const SettingsMap::value_type*> entries;
  entries.reserve(settings.size());
  for (const auto& e : settings) entries.push_back(&e);
  // ordered_json keeps insertion order, so this sort fixes the order in the file: "10" comes
  // before "9".
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  for (const auto* e : entries) root[e->first] = settingsToJson(e->second);
  // Invalid UTF-8 in an id becomes U+FFFD rather than failing the whole file.
  return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<void> writeSettingsFile(const std::string& dataDir, const std::string& text) {
  AtomicWriteOptions options;
  options.mode = 0644;
  options.tempPattern = std::string(kSettingsFileName) + ".*.tmp";
  if (auto r = writeFileAtomic(settingsPath(dataDir), text, options); !r) return failWrap("写入设置失败", r.error());
  return {};
}

}  // namespace vn::service
