/*
 * Exercises settings.json on a real disk, from encoding through writing to loading. Each test
 * works in a scratch folder of its own, so files left by one cannot affect another. Loading is
 * expected to repair odd values silently, but to treat an unusable file as empty, report the
 * problem and, where the content could be read, keep a copy. The last test forks a process that
 * rewrites the file without pause and kills it, to show that replacement is atomic.
 */
#include "accounts/settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/time.h"
#include "base/scratch_dir.h"
#include "base/time.h"

namespace vn::accounts {
namespace {

using vn::testing::ScratchDir;

// A fixed clock lets the tests work out the name of the dated copy in advance.
const auto kNow = std::chrono::system_clock::from_time_t(1'765'000'000);

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A failed read becomes a marker text, so callers can compare results without handling the error;
// this happens when the file is missing or the path is a folder.
std::string readText(const std::string& path) {
  auto r = readFile(path);
  return r ? *r : std::string("<unreadable>");
}

TEST(SettingsFile, WritesMembersSortedByIdWithKeysInFieldOrder) {
  Settings b = Settings::defaults();
  b.Headless = true;
  b.ReloginMin = 30;
  b.Periods = {{"22:00", "02:00", true}, {"08:00", "09:00", false}};
  Settings a = Settings::defaults();
  a.PowerSaving = true;
  // Inserted with b-id first, while the expected text starts with a-id: the output follows the
  // ids, not the order of insertion.
  SettingsMap map{{"b-id", b}, {"a-id", a}};

  const char* expected = R"({
  "a-id": {
    "headless": false,
    "powerSaving": true,
    "periods": [
      {
        "startAt": "08:00",
        "stopAt": "23:00",
        "enabled": false
      }
    ],
    "searchEngine": true,
    "autoRelogin": false,
    "reloginMin": 15
  },
  "b-id": {
    "headless": true,
    "powerSaving": false,
    "periods": [
      {
        "startAt": "22:00",
        "stopAt": "02:00",
        "enabled": true
      },
      {
        "startAt": "08:00",
        "stopAt": "09:00",
        "enabled": false
      }
    ],
    "searchEngine": true,
    "autoRelogin": false,
    "reloginMin": 30
  }
})";
  EXPECT_EQ(encodeSettingsFile(map), expected);
  EXPECT_EQ(encodeSettingsFile({}), "{}");

  ScratchDir dir;
  ASSERT_TRUE(writeSettingsFile(dir.path(), encodeSettingsFile(map)));
  EXPECT_EQ(readText(dir / "settings.json"), expected);
  EXPECT_EQ(loadSettingsFile(dir.path(), kNow).map, map);
  // Only the target remains: the temporary file was renamed, not copied.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SettingsFile, LoadRepairsEntriesAndConvertsTheOlderForm) {
  ScratchDir dir;
  writeText(dir / "settings.json", R"({
    "legacy": {"scheduleEnabled": true, "startAt": "07:00", "stopAt": "22:00", "reloginMin": 3},
    "bare": {},
    "badTimes": {"periods": [{"startAt": "00:00", "stopAt": "00:00", "enabled": true},
                             {"startAt": "23:00", "stopAt": "23:00"},
                             {"startAt": "7:00", "stopAt": "24:00"}], "reloginMin": 120},
    "overlapping": {"periods": [{"startAt": "08:00", "stopAt": "12:00", "enabled": true},
                                {"startAt": "09:00", "stopAt": "10:00", "enabled": true}], "reloginMin": 5},
    "nullEntry": null
  })");
  log::ScopedCapture cap;
  auto map = loadSettingsFile(dir.path(), kNow).map;
  // Repairs are silent. The log is reserved for files that cannot be used as a whole.
  EXPECT_TRUE(cap->lines().empty());
  ASSERT_EQ(map.size(), 5u);

  const std::vector<SchedulePeriod> defaultOnly{{"08:00", "23:00", false}};
  EXPECT_EQ(map["legacy"].Periods, (std::vector<SchedulePeriod>{{"07:00", "22:00", true}}));
  // The old switch has moved into the period's enabled flag, so the legacy fields must be back at
  // their zero values or they would be written out again.
  EXPECT_FALSE(map["legacy"].ScheduleOn);
  EXPECT_EQ(map["legacy"].StartAt, "");
  // The file says 3, which is replaced by the default 15; the values 5 and 120 further down are
  // kept.
  EXPECT_EQ(map["legacy"].ReloginMin, 15);
  // A missing key is the zero value, not the default of an absent entry.
  EXPECT_FALSE(map["bare"].SearchEngine);
  EXPECT_EQ(map["bare"].Periods, defaultOnly);
  EXPECT_EQ(map["bare"].ReloginMin, 15);
  // With 00:00 twice, only the stop moves, to 23:00. With 23:00 twice, that would still leave
  // equal times, so the start becomes 08:00 as well. In the third, "7:00" lacks a digit and
  // "24:00" is out of range, so both take their defaults. A missing enabled key reads as false.
  EXPECT_EQ(map["badTimes"].Periods, (std::vector<SchedulePeriod>{
                                         {"00:00", "23:00", true}, {"08:00", "23:00", false}, {"08:00", "23:00", false}}));
  EXPECT_EQ(map["badTimes"].ReloginMin, 120);
  // Loading leaves overlaps alone; only saving checks them.
  EXPECT_EQ(map["overlapping"].Periods.size(), 2u);
  EXPECT_EQ(map["overlapping"].ReloginMin, 5);
  // A null entry is kept as an account with the default period rather than dropped or treated as
  // an error.
  EXPECT_EQ(map["nullEntry"].Periods, defaultOnly);

  // Written back, none of the older keys survive.
  std::string text = encodeSettingsFile(map);
  // The second pattern has four spaces before stopAt, the indentation of an entry's own keys.
  // Inside a period the keys are indented by eight, so the converted 07:00 period does not match
  // it.
  for (const char* key : {"scheduleEnabled", "\"startAt\": \"07:00\",\n    \"stopAt\""}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
}

TEST(SettingsFile, UnusableFilesAreLoggedKeptAsADatedCopyAndTreatedAsEmpty) {
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> prepare;
    std::string logPrefix;  // empty: nothing logged and nothing to tell the user
    bool copied = false;    // the unusable file is kept beside it
  };
  // A missing file and a bare null are ordinary empty states and stay silent. One wrong type in
  // entry b also discards the valid entry a. The folder cannot be read, so there is no content to
  // copy.
  const Case cases[] = {
      {"missing", [](const std::string&) {}, ""},
      {"null", [](const std::string& p) { writeText(p, "null"); }, ""},
      {"truncated", [](const std::string& p) { writeText(p, R"({"a": {"headless": tr)"); }, "[设置] 解析失败，按「无设置」处理: ", true},
      {"wrong type inside an entry",
       [](const std::string& p) { writeText(p, R"({"a": {"headless": false}, "b": {"headless": "yes"}})"); },
       "[设置] 解析失败，按「无设置」处理: ", true},
      {"array", [](const std::string& p) { writeText(p, "[]"); }, "[设置] 解析失败，按「无设置」处理: ", true},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "[设置] 读取失败，按「无设置」处理: "},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    c.prepare(dir / "settings.json");
    // Taken before loading, so that the copy can be compared with the content the loader was
    // given.
    const std::string before = readText(dir / "settings.json");
    log::ScopedCapture cap;
    auto loaded = loadSettingsFile(dir.path(), kNow);
    EXPECT_TRUE(loaded.map.empty()) << c.name;
    auto lines = cap->lines();
    if (c.logPrefix.empty()) {
      EXPECT_TRUE(lines.empty()) << c.name;
      EXPECT_EQ(loaded.problem, "") << c.name;
      continue;
    }
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_NE(lines[0].find(c.logPrefix), std::string::npos) << c.name << ": " << lines[0];
    EXPECT_NE(loaded.problem, "") << c.name;
    if (c.copied) {
      const auto copy = dir / ("settings.json.unreadable-" + formatLocal(kNow, "%Y%m%d-%H%M%S"));
      EXPECT_EQ(loaded.copyPath, copy) << c.name;
      EXPECT_EQ(readText(copy), before) << c.name;
      // The message has to name the copy, so that the user can find the old settings.
      EXPECT_NE(loaded.problem.find(copy), std::string::npos) << c.name << ": " << loaded.problem;
    } else {
      EXPECT_EQ(loaded.copyPath, "") << c.name;
    }
  }
}

TEST(SettingsFile, WriteFailureIsWrapped) {
  ScratchDir dir;
  writeText(dir / "not-a-folder", "x");
  // The target folder is really a regular file, so nothing can be created beneath it and the write
  // has to fail.
  auto r = writeSettingsFile(dir / "not-a-folder", "{}");
  ASSERT_FALSE(r);
  // rfind with position 0 matches only at the start, which makes this a prefix test; the rest of
  // the message depends on the system.
  EXPECT_EQ(r.error().message().rfind("写入设置失败: ", 0), 0u) << r.error().message();
  EXPECT_EQ(readText(dir / "not-a-folder"), "x");
}

// A writer killed at any moment leaves settings.json holding one complete version.
TEST(SettingsFile, KillingTheWriterNeverLeavesAPartialFile) {
  ScratchDir dir;
  // Thousands of entries make each write long enough for the kill to have a chance of landing
  // inside it.
  auto bigMap = [](bool headless) {
    SettingsMap m;
    for (int i = 0; i < 3000; ++i) {
      Settings s = Settings::defaults();
      s.Headless = headless;
      m[fmt::format("account-{:05}", i)] = s;
    }
    return m;
  };
  // Encoded before the fork, so the child spends its time on writing. The versions differ in each
  // entry, so a mixture of the two equals neither.
  const std::string versions[2] = {encodeSettingsFile(bigMap(false)), encodeSettingsFile(bigMap(true))};
  ASSERT_TRUE(writeSettingsFile(dir.path(), versions[0]));

  for (int round = 0; round < 15; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop; otherwise it would go on to run the parent's checks and
      // the remaining tests a second time.
      for (unsigned i = 0;; ++i) (void)writeSettingsFile(dir.path(), versions[i % 2]);
    }
    // Let the writer get through a few replacements, then kill it somewhere inside the next.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int changes = 0;
    auto last = std::filesystem::last_write_time(dir / "settings.json");
    // Waits for 2, 3 or 4 observed changes depending on the round, which varies the moment of the
    // kill. The deadline keeps a stalled writer from hanging the test.
    while (changes < 2 + round % 3 && std::chrono::steady_clock::now() < deadline) {
      auto now = std::filesystem::last_write_time(dir / "settings.json");
      if (now != last) ++changes, last = now;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Confirms that the signal ended the child. A child that had exited by itself would not have
    // been interrupted while writing.
    ASSERT_TRUE(WIFSIGNALED(status));

    std::string text = readText(dir / "settings.json");
    // Either version is right, as the parent cannot know which replacement was the last to
    // complete.
    EXPECT_TRUE(text == versions[0] || text == versions[1]) << "round " << round << ": " << text.size() << " bytes";
    EXPECT_EQ(loadSettingsFile(dir.path(), kNow).map.size(), 3000u);
  }
}

}  // namespace
}  // namespace vn::accounts
