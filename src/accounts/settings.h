#pragma once
// Per-account run options and their daily start/stop periods. Times are local wall-clock
// "HH:MM"; a period whose stop lies before its start runs past midnight.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace vn::accounts {

struct SchedulePeriod {
  std::string StartAt;
  std::string StopAt;
  bool Enabled = false;

  bool operator==(const SchedulePeriod&) const = default;
};

inline constexpr int kDefaultReloginMin = 15;
// Far above any real day plan; bounds the work of every later check and listing.
inline constexpr size_t kMaxSchedulePeriods = 100;
inline constexpr int kMinReloginMin = 5;
inline constexpr int kMaxReloginMin = 120;

struct Settings {
  bool Headless = false;
  bool PowerSaving = false;
  std::vector<SchedulePeriod> Periods;
  // The older single-period form; converted into Periods before any use, so these are
  // empty/false everywhere except straight after decoding.
  bool ScheduleOn = false;
  std::string StartAt;
  std::string StopAt;
  bool SearchEngine = false;
  bool AutoRelogin = false;
  int ReloginMin = 0;

  bool operator==(const Settings&) const = default;

  // What an account without a stored entry uses.
  static Settings defaults();
};

// The period given to entries that have none: 08:00~23:00, not enabled.
SchedulePeriod defaultPeriod();

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
};

// Minutes of the day as a half-open interval [first, end), 0 <= first < end <= 1440.
struct MinuteInterval {
  int first = 0;
  int end = 0;
  bool operator==(const MinuteInterval&) const = default;
};

Result<TimeOfDay> parseHHMM(std::string_view text);

// Turns the older single-period fields into Periods and clears them.
void migrateLegacySchedule(Settings& s);
// Replaces unreadable or equal times by the defaults; used for entries read from disk.
SchedulePeriod sanitizePeriod(const SchedulePeriod& p);
Result<void> validateSchedulePeriods(const std::vector<SchedulePeriod>& periods);
std::vector<MinuteInterval> periodIntervals(const SchedulePeriod& p);
bool periodsOverlap(const SchedulePeriod& a, const SchedulePeriod& b);
// "08:00~12:00(开), 20:00~23:00(关)", or "无".
std::string scheduleSummary(const std::vector<SchedulePeriod>& periods);
// 15 unless the value lies in 5..120.
int repairReloginMin(int minutes);

// JSON form: keys in field order; the legacy keys only when set. Missing keys decode to the
// zero value of their field; a value of the wrong type is an error.
nlohmann::ordered_json settingsToJson(const Settings& s);
Result<Settings> settingsFromJson(const nlohmann::json& j);
// Decodes the settings text the user interface sends.
Result<Settings> parseSettingsText(std::string_view text);

}  // namespace vn::accounts
