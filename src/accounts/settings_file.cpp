#include "accounts/settings_file.h"

#include <algorithm>
#include <vector>

#include "base/atomic_file.h"
#include "base/damaged_file.h"
#include "base/json_read.h"
#include "base/log.h"

namespace vn::accounts {

namespace {

std::string settingsPath(const std::string& dataDir) { return dataDir + "/" + kSettingsFileName; }

Result<SettingsMap> decodeSettingsFile(const std::string& text) {
  auto parsed = jsonread::parse(text);
  if (!parsed) return fail("不是 JSON");
  const nlohmann::json& root = *parsed;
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

void repairLoaded(Settings& s) {
  migrateLegacySchedule(s);
  if (s.Periods.empty()) s.Periods = {defaultPeriod()};
  for (auto& p : s.Periods) p = sanitizePeriod(p);
  s.ReloginMin = repairReloginMin(s.ReloginMin);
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
  // A copy, not a rename: the file stays where it is until a save replaces it.
  KeptAside kept = keepAside({.path = path,
                              .what = "设置文件",
                              .logTag = "[设置]",
                              .problem = std::move(out.problem),
                              .fallback = "各账号设置暂用默认值",
                              .by = KeepAsideBy::copy},
                             now);
  out.problem = std::move(kept.notice.message);
  out.copyPath = std::move(kept.copyPath);
  return out;
}

std::string encodeSettingsFile(const SettingsMap& settings) {
  std::vector<const SettingsMap::value_type*> entries;
  entries.reserve(settings.size());
  for (const auto& e : settings) entries.push_back(&e);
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
