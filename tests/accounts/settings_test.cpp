/*
 * Covers the schedule rules and the JSON form of one account's settings, all in memory. Times are
 * parsed from HH:MM text, periods are turned into minute intervals within a day, and validation
 * uses these rules to refuse clashes between enabled periods. Validation reports faults, whereas
 * sanitizing replaces bad values with defaults, and migration folds the older single-period fields
 * into the list. Most tests are tables of cases run through one loop, with the case name or input
 * added to a failure.
 */
#include "accounts/settings.h"

#include <gtest/gtest.h>

#include "base/strings.h"

namespace vn::accounts {
namespace {

SchedulePeriod on(std::string start, std::string stop) { return {std::move(start), std::move(stop), true}; }
SchedulePeriod off(std::string start, std::string stop) { return {std::move(start), std::move(stop), false}; }

TEST(ParseHHMM, AcceptsOnlyTwoDigitHoursAndMinutesInRange) {
  struct Case {
    std::string text;
    int hour, minute;  // -1 when an error is expected
    std::string error;
  };
  // Shape is judged before range: "24:00" is well formed and gets the range message, while "7:30"
  // fails on its length. The offending text is quoted with escapes, so a newline shows up as \n in
  // the message.
  const Case cases[] = {
      {"00:00", 0, 0, ""},
      {"23:59", 23, 59, ""},
      {"07:05", 7, 5, ""},
      {"24:00", -1, -1, "时间超出范围: \"24:00\""},
      {"07:60", -1, -1, "时间超出范围: \"07:60\""},
      {"7:30", -1, -1, "时间格式应为 HH:MM: \"7:30\""},
      {"07.30", -1, -1, "时间格式应为 HH:MM: \"07.30\""},
      {"07:3a", -1, -1, "时间格式应为 HH:MM: \"07:3a\""},
      {"007:30", -1, -1, "时间格式应为 HH:MM: \"007:30\""},
      {"", -1, -1, "时间格式应为 HH:MM: \"\""},
      {"0\n:00", -1, -1, "时间格式应为 HH:MM: \"0\\n:00\""},
  };
  for (const auto& c : cases) {
    auto r = parseHHMM(c.text);
    if (c.hour < 0) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      // The streamed part runs only when the assertion fails, so error() is not called on a
      // successful result.
      ASSERT_TRUE(r) << c.text << ": " << r.error().message();
      EXPECT_EQ(r->hour, c.hour) << c.text;
      EXPECT_EQ(r->minute, c.minute) << c.text;
    }
  }
}

TEST(ValidateSchedulePeriods, ReportsTheFirstFaultWithItsPosition) {
  struct Case {
    std::string name;
    std::vector<SchedulePeriod> periods;
    std::string error;  // empty: valid
  };
  // Periods include their start but not their stop, so 08:00~12:00 and 12:00~18:00 only touch.
  // Past midnight a period is split: 23:00~01:00 covers minutes 1380 to 1440 and 0 to 60, and
  // 00:30~02:00 covers 30 to 120, so they clash from 30 to 60. Disabled periods are left out of
  // the overlap check, but their times must still be valid and different. In the last case periods
  // 2 and 3 clash as well, yet the pair 1 and 3 is reported because it is tried first.
  const Case cases[] = {
      {"empty list", {}, "至少保留一个时间段"},
      {"overlap with a disabled period", {on("08:00", "12:00"), off("11:00", "13:00")}, ""},
      {"overlap of two enabled periods",
       {on("08:00", "12:00"), on("11:00", "13:00")},
       "启用的时间段 1（08:00~12:00）与时间段 2（11:00~13:00）重叠"},
      {"touching periods", {on("08:00", "12:00"), on("12:00", "18:00")}, ""},
      {"both past midnight", {on("23:00", "01:00"), on("00:30", "02:00")},
       "启用的时间段 1（23:00~01:00）与时间段 2（00:30~02:00）重叠"},
      {"ending at midnight touches a period starting at midnight", {on("23:00", "00:00"), on("00:00", "06:00")}, ""},
      {"past midnight into a later one", {on("22:00", "02:00"), on("01:00", "03:00")},
       "启用的时间段 1（22:00~02:00）与时间段 2（01:00~03:00）重叠"},
      {"past midnight touching the next", {on("22:00", "02:00"), on("02:00", "08:00")}, ""},
      {"equal times", {on("00:00", "00:00")}, "第 1 个时间段的启动时间与关闭时间不能相同"},
      {"equal times even when disabled", {on("08:00", "09:00"), off("10:00", "10:00")},
       "第 2 个时间段的启动时间与关闭时间不能相同"},
      {"four-character start", {on("9:00", "12:00")}, "第 1 个时间段的启动时间格式不对: \"9:00\"（应为 HH:MM）"},
      {"start out of range reports the format message", {on("24:00", "12:00")},
       "第 1 个时间段的启动时间格式不对: \"24:00\"（应为 HH:MM）"},
      {"bad stop in the second period", {on("08:00", "09:00"), off("10:00", "25:00")},
       "第 2 个时间段的关闭时间格式不对: \"25:00\"（应为 HH:MM）"},
      {"formats are checked before overlaps", {on("08:00", "12:00"), on("10:00", "11:00"), on("x", "13:00")},
       "第 3 个时间段的启动时间格式不对: \"x\"（应为 HH:MM）"},
      {"pairs are tried with the first index ascending",
       {on("08:00", "10:00"), on("12:00", "14:00"), on("09:00", "13:00")},
       "启用的时间段 1（08:00~10:00）与时间段 3（09:00~13:00）重叠"},
  };
  for (const auto& c : cases) {
    auto r = validateSchedulePeriods(c.periods);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), c.error) << c.name;
    }
  }
}

TEST(PeriodIntervals, SplitsPeriodsThatRunPastMidnight) {
  struct Case {
    SchedulePeriod period;
    std::vector<MinuteInterval> intervals;
  };
  // A stop of 00:00 counts as minute 1440, the end of the day. That gives 22:00~00:00 a single
  // interval without an empty second one, and makes 00:00~00:00 the whole day. An unreadable time
  // yields no interval at all.
  const Case cases[] = {
      {on("08:00", "09:30"), {{8 * 60, 9 * 60 + 30}}},
      {on("22:00", "00:00"), {{22 * 60, 1440}}},
      {on("22:00", "02:00"), {{22 * 60, 1440}, {0, 2 * 60}}},
      {on("00:00", "00:00"), {{0, 1440}}},
      {on("08:00", "8:00"), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(periodIntervals(c.period), c.intervals) << c.period.StartAt << "~" << c.period.StopAt;
  }
}

TEST(SanitizePeriod, RepairsUnreadableAndEqualTimesKeepingTheFlag) {
  struct Case {
    SchedulePeriod in, out;
  };
  // An unreadable start becomes 08:00 and an unreadable stop 23:00. If the times are then equal,
  // the stop becomes 23:00, and if they still are, the start becomes 08:00. So 23:00 with "bad"
  // first gives 23:00 twice and ends as 08:00~23:00.
  const Case cases[] = {
      {on("09:15", "10:00"), on("09:15", "10:00")},
      {on("00:00", "00:00"), on("00:00", "23:00")},
      {off("23:00", "23:00"), off("08:00", "23:00")},
      {on("9:00", "7:00"), on("08:00", "23:00")},
      {off("23:00", "bad"), off("08:00", "23:00")},
      {on("bad", "08:00"), on("08:00", "23:00")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitizePeriod(c.in), c.out) << c.in.StartAt << "~" << c.in.StopAt;
  }
}

TEST(MigrateLegacySchedule, ConvertsTheSinglePeriodAndClearsTheOldFields) {
  auto legacy = [](bool onFlag, std::string start, std::string stop, std::vector<SchedulePeriod> periods) {
    // Starts from zero values, not from defaults(), whose ready-made period would hide the case of
    // an empty list.
    Settings s;
    s.ScheduleOn = onFlag;
    s.StartAt = std::move(start);
    s.StopAt = std::move(stop);
    s.Periods = std::move(periods);
    return s;
  };
  struct Case {
    std::string name;
    Settings in;
    std::vector<SchedulePeriod> periods;
  };
  // The old times are used only when the list is empty, and are dropped if equal or unreadable,
  // which leaves it empty. When periods exist, an old switch that is on enables them all and its
  // 07:00~22:00 is ignored; one that is off leaves the disabled period as it was.
  const Case cases[] = {
      {"old form switched on", legacy(true, "07:00", "22:00", {}), {on("07:00", "22:00")}},
      {"old form switched off", legacy(false, "07:00", "22:00", {}), {off("07:00", "22:00")}},
      {"old form with equal times", legacy(true, "07:00", "07:00", {}), {}},
      {"old form with a bad time", legacy(true, "7:00", "22:00", {}), {}},
      {"periods with the old switch on", legacy(true, "07:00", "22:00", {off("01:00", "02:00"), off("03:00", "04:00")}),
       {on("01:00", "02:00"), on("03:00", "04:00")}},
      {"periods with the old switch off", legacy(false, "", "", {off("01:00", "02:00")}), {off("01:00", "02:00")}},
  };
  // Copied on purpose: the migration changes its argument in place, and the table is const.
  for (auto c : cases) {
    migrateLegacySchedule(c.in);
    EXPECT_EQ(c.in.Periods, c.periods) << c.name;
    EXPECT_FALSE(c.in.ScheduleOn) << c.name;
    EXPECT_EQ(c.in.StartAt, "") << c.name;
    EXPECT_EQ(c.in.StopAt, "") << c.name;
  }
}

TEST(ScheduleSummary, ListsEveryPeriodWithItsSwitch) {
  EXPECT_EQ(scheduleSummary({}), "无");
  EXPECT_EQ(scheduleSummary({on("08:00", "12:00"), off("20:00", "23:00")}), "08:00~12:00(开), 20:00~23:00(关)");
}

TEST(SettingsJson, DefaultsAndZeroValuesDifferForMissingEntriesAndMissingKeys) {
  Settings d = Settings::defaults();
  EXPECT_TRUE(d.SearchEngine);
  EXPECT_EQ(d.ReloginMin, 15);
  // The default period is present but switched off, so a new account has times to edit without
  // being scheduled.
  EXPECT_EQ(d.Periods, std::vector<SchedulePeriod>{off("08:00", "23:00")});

  auto empty = parseSettingsText("{}");
  ASSERT_TRUE(empty);
  // Keys missing from the text stay at their zero values, so even SearchEngine is false here,
  // unlike in defaults().
  EXPECT_EQ(*empty, Settings{});
}

TEST(SettingsJson, DecodesTheUserInterfaceTextAndRejectsWrongTypes) {
  // The unknown key at the end must be ignored rather than refused.
  auto s = parseSettingsText(
      R"({"headless":true,"powerSaving":false,"searchEngine":true,"autoRelogin":true,"reloginMin":30,)"
      R"("periods":[{"startAt":"07:00","stopAt":"09:00","enabled":true}],"unknown":1})");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_TRUE(s->Headless);
  EXPECT_TRUE(s->AutoRelogin);
  EXPECT_EQ(s->ReloginMin, 30);
  EXPECT_EQ(s->Periods, std::vector<SchedulePeriod>{on("07:00", "09:00")});

  // Types are checked strictly: 1.5 is refused instead of being cut to 1, and an array is no
  // substitute for the outer object.
  for (const char* bad : {"not json", R"({"headless":"yes"})", R"({"reloginMin":1.5})", R"({"periods":{}})",
                          R"({"periods":[{"startAt":7}]})", "[]"}) {
    EXPECT_FALSE(parseSettingsText(bad)) << bad;
  }
}

TEST(SettingsJson, WritesKeysInFieldOrderAndLegacyKeysOnlyWhenSet) {
  Settings s = Settings::defaults();
  // ordered_json keeps the order of insertion, so this list shows the order in which the keys are
  // written.
  auto keys = [](const nlohmann::ordered_json& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) out.push_back(k);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(keys(settingsToJson(s)), (V{"headless", "powerSaving", "periods", "searchEngine", "autoRelogin", "reloginMin"}));
  s.ScheduleOn = true;
  s.StopAt = "09:00";
  // Each legacy key depends on its own field: StartAt is still empty, so startAt is left out while
  // stopAt appears. They come right after periods, not at the end.
  EXPECT_EQ(keys(settingsToJson(s)),
            (V{"headless", "powerSaving", "periods", "scheduleEnabled", "stopAt", "searchEngine", "autoRelogin", "reloginMin"}));
}

}  // namespace
}  // namespace vn::accounts
