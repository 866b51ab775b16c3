#include "accounts/settings_file.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/atomic_file.h"
#include "base/kept_copy.h"
#include "base/log.h"
#include "base/time.h"

namespace vn::accounts {

namespace {

std::string settingsPath(const std::string& dataDir) { return dataDir + "/" + kSettingsFileName; }

// All or nothing: one entry of a wrong type fails the whole file. A file holding just null is an
// empty map, but an empty file is a parse error.
Result<SettingsMap> decodeSettingsFile(const std::string& text) {
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(Error(e.what()));
  }
  SettingsMap out;
  if (root.is_null()) return out;
  if (!root.is_object()) return failf("cannot unmarshal {} into the settings map", root.type_name());
  for (const auto& [id, value] : root.items()) {
    auto s = settingsFromJson(value);
    if (!s) return fail(s.error());
    out[id] = std::move(*s);
  }
  return out;
}

// Migration must run first: a default period added before it would make the old start and stop
// times be dropped. An entry without reloginMin decodes to 0 and ends up at 15.
void repairLoaded(Settings& s) {
  migrateLegacySchedule(s);
  if (s.Periods.empty()) s.Periods = {defaultPeriod()};
  for (auto& p : s.Periods) p = sanitizePeriod(p);
  s.ReloginMin = repairReloginMin(s.ReloginMin);
}

// A copy, not a rename: the file stays where it is until a save replaces it.
void keepUnreadableSettings(const std::string& path, std::chrono::system_clock::time_point now, LoadedSettings& out) {
  auto copy = keepUnreadableCopy(path, now);
  if (!copy) {
    logf("[设置] 无法另存无法读取的设置文件: {}", copy.error());
    out.problem += "；另存副本失败，保存任何账号的设置都会覆盖原文件";
    return;
  }
  logf("[设置] 无法读取的设置文件已另存为 {}", *copy);
  out.copyPath = *copy;
  out.problem += fmt::format("；原文件已另存为 {}，各账号设置暂用默认值", *copy);
}

}  // namespace

LoadedSettings loadSettingsFile(const std::string& dataDir, std::chrono::system_clock::time_point now) {
  LoadedSettings out;
  const std::string path = settingsPath(dataDir);
  auto text = readFile(path);
  if (!text) {
    if (text.error().is(errNotExist())) return out;
    logf("[设置] 读取失败，按「无设置」处理: {}", text.error());
    out.problem = fmt::format("读取设置失败: {}", text.error());
  } else if (auto decoded = decodeSettingsFile(*text); !decoded) {
    logf("[设置] 解析失败，按「无设置」处理: {}", decoded.error());
    out.problem = fmt::format("设置文件无法解析: {}", decoded.error());
  } else {
    out.map = std::move(*decoded);
    for (auto& [id, s] : out.map) repairLoaded(s);
    return out;
  }
  keepUnreadableSettings(path, now, out);
  return out;
}

std::string encodeSettingsFile(const SettingsMap& settings) {
  std::vector<const SettingsMap::value_type*> entries;
  entries.reserve(settings.size());
  for (const auto& e : settings) entries.push_back(&e);
  // The hash map has no fixed order; sorting makes equal settings give equal text, and
  // ordered_json keeps the order of insertion.
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  for (const auto* e : entries) root[e->first] = settingsToJson(e->second);
  // Invalid UTF-8 in an id becomes U+FFFD rather than failing the whole file.
  return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<void> writeSettingsFile(const std::string& dataDir, const std::string& text) {
  AtomicWriteOptions options;
  options.mode = 0644;
  options.tempPattern = kSettingsTempPattern;
  if (auto r = writeFileAtomic(settingsPath(dataDir), text, options); !r) return failWrap("写入设置失败", r.error());
  return {};
}

}  // namespace vn::accounts
