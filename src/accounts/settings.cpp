/*
 * Converts per-account run options and their daily periods to and from JSON, and checks, repairs
 * and compares the periods. Decoding checks only JSON types, so times and relogin minutes come out
 * as stored. migrateLegacySchedule, sanitizePeriod and repairReloginMin then bring them into valid
 * form, while validateSchedulePeriods rejects instead of repairing. Time checks rest on parseHHMM,
 * and overlap is decided on the minute intervals that periodIntervals derives. The functions share
 * no state.
 */
#include "accounts/settings.h"

#include <fmt/format.h>

#include <cstdint>

#include "base/strings.h"

namespace vn::accounts {

namespace {

constexpr int kMinutesPerDay = 24 * 60;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int minuteOfDay(TimeOfDay t) { return t.hour * 60 + t.minute; }

// The JSON type names used in decoding errors.
const char* typeName(const nlohmann::json& v) { return v.type_name(); }

Error wrongType(std::string_view key, const nlohmann::json& v, std::string_view want) {
  return Error(fmt::format("cannot unmarshal {} into field {} of type {}", typeName(v), quote(key), want));
}

// Reads one optional member; absent and null leave the field at its zero value, as the
// decoder of the stored file always did.
Result<void> readBool(const nlohmann::json& obj, std::string_view key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_boolean()) return fail(wrongType(key, *it, "bool"));
  out = it->get<bool>();
  return {};
}

Result<void> readString(const nlohmann::json& obj, std::string_view key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return fail(wrongType(key, *it, "string"));
  out = it->get<std::string>();
  return {};
}

Result<void> readInt(const nlohmann::json& obj, std::string_view key, int& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  // A number written with a fraction, such as 15.0, is stored as floating point by the JSON
  // library and is refused here.
  if (!it->is_number_integer()) return fail(wrongType(key, *it, "int"));
  // Values beyond int are out of every valid range anyway; keep them out of range.
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    // A bare cast could wrap 4294967311 to 15 and make it look valid; clamped, it stays too large
    // and repairReloginMin replaces it.
    out = v > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(v);
  } else {
    auto v = it->get<std::int64_t>();
    out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
  }
  return {};
}

Result<SchedulePeriod> periodFromJson(const nlohmann::json& j) {
  SchedulePeriod p;
  // A null list entry becomes a period with empty times rather than an error; sanitizePeriod turns
  // those into 08:00 and 23:00.
  if (j.is_null()) return p;
  if (!j.is_object()) return fail(Error(fmt::format("cannot unmarshal {} into a period", typeName(j))));
  if (auto r = readString(j, "startAt", p.StartAt); !r) return fail(r.error());
  if (auto r = readString(j, "stopAt", p.StopAt); !r) return fail(r.error());
  if (auto r = readBool(j, "enabled", p.Enabled); !r) return fail(r.error());
  return p;
}

}  // namespace

// Not the same as a decoded empty object: there searchEngine is false and reloginMin is 0, here
// they are true and 15.
Settings Settings::defaults() {
  Settings s;
  s.Periods = {defaultPeriod()};
  s.SearchEngine = true;
  s.ReloginMin = kDefaultReloginMin;
  return s;
}

SchedulePeriod defaultPeriod() { return SchedulePeriod{"08:00", "23:00", false}; }

Result<TimeOfDay> parseHHMM(std::string_view text) {
  // The length test comes first so that the indexing stays in bounds. Since "8:00" and the like
  // are refused, two accepted texts are equal exactly when their times are, which lets other
  // functions compare the strings directly.
  bool shaped = text.size() == 5 && text[2] == ':' && isDigit(text[0]) && isDigit(text[1]) &&
                isDigit(text[3]) && isDigit(text[4]);
  if (!shaped) return failf("时间格式应为 HH:MM: {}", quote(text));
  // "23:05" gives 2*10+3 = 23 and 0*10+5 = 5. "24:00" has the right shape but fails the range test
  // below, so midnight is written "00:00".
  TimeOfDay t{(text[0] - '0') * 10 + (text[1] - '0'), (text[3] - '0') * 10 + (text[4] - '0')};
  if (t.hour > 23 || t.minute > 59) return failf("时间超出范围: {}", quote(text));
  return t;
}

// Existing Periods win over the old times; the old switch, when on, then enables every one of
// them. With no Periods and unusable old times the list stays empty, so the caller has to supply a
// period. A second call changes nothing, because the old fields are cleared.
void migrateLegacySchedule(Settings& s) {
  if (s.Periods.empty() && parseHHMM(s.StartAt) && parseHHMM(s.StopAt) && s.StartAt != s.StopAt) {
    s.Periods = {SchedulePeriod{s.StartAt, s.StopAt, s.ScheduleOn}};
  } else if (!s.Periods.empty() && s.ScheduleOn) {
    for (auto& p : s.Periods) p.Enabled = true;
  }
  s.StartAt.clear();
  s.StopAt.clear();
  s.ScheduleOn = false;
}

SchedulePeriod sanitizePeriod(const SchedulePeriod& p) {
  // Each time is judged on its own, so a readable start survives an unreadable stop.
  SchedulePeriod out{parseHHMM(p.StartAt) ? p.StartAt : "08:00", parseHHMM(p.StopAt) ? p.StopAt : "23:00",
                     p.Enabled};
  if (out.StartAt == out.StopAt) {
    // 09:00~09:00 becomes 09:00~23:00. For 23:00~23:00 the new stop would still equal the start,
    // so the start moves to 08:00.
    out.StopAt = "23:00";
    if (out.StartAt == "23:00") out.StartAt = "08:00";
  }
  return out;
}

// Returns the first breach found, with positions counted from 1. The format pass must finish
// before the overlap pass: periodIntervals gives nothing for an unreadable time, which would pass
// as no overlap. Disabled periods must be well formed but may overlap others.
Result<void> validateSchedulePeriods(const std::vector<SchedulePeriod>& periods) {
  if (periods.empty()) return fail("至少保留一个时间段");
  if (periods.size() > kMaxSchedulePeriods) return failf("时间段太多（最多 {} 个）", kMaxSchedulePeriods);
  for (size_t i = 0; i < periods.size(); ++i) {
    const auto& p = periods[i];
    size_t pos = i + 1;
    if (!parseHHMM(p.StartAt)) return failf("第 {} 个时间段的启动时间格式不对: {}（应为 HH:MM）", pos, quote(p.StartAt));
    if (!parseHHMM(p.StopAt)) return failf("第 {} 个时间段的关闭时间格式不对: {}（应为 HH:MM）", pos, quote(p.StopAt));
    if (p.StartAt == p.StopAt) return failf("第 {} 个时间段的启动时间与关闭时间不能相同", pos);
  }
  for (size_t i = 0; i < periods.size(); ++i) {
    if (!periods[i].Enabled) continue;
    for (size_t j = i + 1; j < periods.size(); ++j) {
      if (!periods[j].Enabled || !periodsOverlap(periods[i], periods[j])) continue;
      const auto& a = periods[i];
      const auto& b = periods[j];
      return failf("启用的时间段 {}（{}~{}）与时间段 {}（{}~{}）重叠", i + 1, a.StartAt, a.StopAt, j + 1, b.StartAt,
                   b.StopAt);
    }
  }
  return {};
}

std::vector<MinuteInterval> periodIntervals(const SchedulePeriod& p) {
  auto start = parseHHMM(p.StartAt);
  auto stop = parseHHMM(p.StopAt);
  if (!start || !stop) return {};
  int s = minuteOfDay(*start);
  int e = minuteOfDay(*stop);
  // 08:00~12:00 gives [480, 720). 22:00~06:00 is split at midnight into [1320, 1440) and [0, 360).
  // With a stop of 00:00 the second part would be empty and is left out, which keeps first < end.
  if (s < e) return {{s, e}};
  std::vector<MinuteInterval> out{{s, kMinutesPerDay}};
  if (e > 0) out.push_back({0, e});
  return out;
}

bool periodsOverlap(const SchedulePeriod& a, const SchedulePeriod& b) {
  for (const auto& x : periodIntervals(a)) {
    for (const auto& y : periodIntervals(b)) {
      // The ends are exclusive, so 08:00~12:00 and 12:00~14:00 meet at 720 without overlapping,
      // while 22:00~06:00 and 05:00~07:00 share [300, 360).
      if (x.first < y.end && y.first < x.end) return true;
    }
  }
  return false;
}

std::string scheduleSummary(const std::vector<SchedulePeriod>& periods) {
  if (periods.empty()) return "无";
  std::string out;
  for (const auto& p : periods) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{}~{}({})", p.StartAt, p.StopAt, p.Enabled ? "开" : "关");
  }
  return out;
}

// A value outside the range goes to the default, not to the nearer bound: 3 and 121 both become
// 15.
int repairReloginMin(int minutes) {
  return minutes >= kMinReloginMin && minutes <= kMaxReloginMin ? minutes : kDefaultReloginMin;
}

nlohmann::ordered_json settingsToJson(const Settings& s) {
  nlohmann::ordered_json periods = nlohmann::ordered_json::array();
  for (const auto& p : s.Periods) {
    periods.push_back({{"startAt", p.StartAt}, {"stopAt", p.StopAt}, {"enabled", p.Enabled}});
  }
  nlohmann::ordered_json j;
  j["headless"] = s.Headless;
  j["powerSaving"] = s.PowerSaving;
  j["periods"] = std::move(periods);
  // After migrateLegacySchedule these three fields are empty or false, so the older keys vanish
  // from the output.
  if (s.ScheduleOn) j["scheduleEnabled"] = true;
  if (!s.StartAt.empty()) j["startAt"] = s.StartAt;
  if (!s.StopAt.empty()) j["stopAt"] = s.StopAt;
  j["searchEngine"] = s.SearchEngine;
  j["autoRelogin"] = s.AutoRelogin;
  j["reloginMin"] = s.ReloginMin;
  return j;
}

Result<Settings> settingsFromJson(const nlohmann::json& j) {
  Settings s;
  if (j.is_null()) return s;
  if (!j.is_object()) return fail(Error(fmt::format("cannot unmarshal {} into settings", typeName(j))));
  // The braced list is evaluated left to right and in full before the loop starts, so all eight
  // members are read and the first error in this order is returned. The partly filled s is then
  // dropped.
  for (auto r : {readBool(j, "headless", s.Headless), readBool(j, "powerSaving", s.PowerSaving),
                 readBool(j, "scheduleEnabled", s.ScheduleOn), readString(j, "startAt", s.StartAt),
                 readString(j, "stopAt", s.StopAt), readBool(j, "searchEngine", s.SearchEngine),
                 readBool(j, "autoRelogin", s.AutoRelogin), readInt(j, "reloginMin", s.ReloginMin)}) {
    if (!r) return fail(r.error());
  }
  if (auto it = j.find("periods"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return fail(wrongType("periods", *it, "[]SchedulePeriod"));
    for (const auto& item : *it) {
      auto p = periodFromJson(item);
      if (!p) return fail(p.error());
      s.Periods.push_back(std::move(*p));
    }
  }
  return s;
}

// The parser reports malformed text by throwing; that is turned into an error result here. The
// settings returned are neither migrated nor validated.
Result<Settings> parseSettingsText(std::string_view text) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(Error(e.what()));
  }
  return settingsFromJson(j);
}

}  // namespace vn::accounts
