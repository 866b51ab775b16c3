#include "pagelog/log.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <fstream>
#include <future>
#include <latch>
#include <sstream>
#include <thread>

#include "base/log.h"
#include "pagelog/page_events.h"
#include "support/thread_count.h"

namespace vn::pagelog {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Owns one folder per instance and deletes it at the end of the test, also when an ASSERT returns
// early. The process id separates test programs running at the same time, and the counter
// separates folders within one program.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("pagelog-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison and not as an error here.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> readLines(const fs::path& p) {
  std::vector<std::string> lines;
  std::istringstream in(readFile(p));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The local wall-clock instant of the given calendar time.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int h, int m, int s) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  // A negative value lets mktime find out whether daylight saving applies on that date; 0 would
  // shift summer times by an hour in some zones.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

std::string strftimeLocal(std::chrono::system_clock::time_point t, const char* format) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  return std::string(buf, std::strftime(buf, sizeof buf, format, &tm));
}

fs::path dayFile(const fs::path& dir, std::chrono::system_clock::time_point t) {
  return dir / (strftimeLocal(t, "%Y-%m-%d") + ".log");
}

// Holds every write until opened, and tells when the writer has reached it.
struct Gate {
  std::latch entered{1};
  std::promise<void> open;
  // Shared, because the appender waits on it again for each write; once open is set, later writes
  // pass straight through.
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<bool> first{true};

  // The appender keeps a pointer to the gate, so the gate must be declared before the log that
  // uses it and outlive it.
  Log::Appender appender() {
    return [this](const fs::path& file, std::string_view text) {
      // Counting a latch below zero is undefined, so the exchange lets just the first write count
      // down.
      if (first.exchange(false)) entered.count_down();
      opened.wait();
      return appendToFile(file, text);
    };
  }
};

TEST(Log, WritesTimeStampedLinesToTheDayFileAndDuelArmyRecordsApart) {
  TempDir tmp;
  const auto t = localTime(2024, 3, 9, 7, 5, 3);
  auto clock = std::make_shared<ManualClock>(t);
  const std::string consoleLine =
      parseConsoleEvent(R"({"type":"log","args":[{"type":"string","value":"[VN-TASK] 采集 5 次"}]})");
  const std::string record = R"({"army":[1,2,3],"power":1200})";
  // The record arrives behind two prefixes; its file must receive the bare JSON without prefixes
  // or time stamp, so that each line can be parsed alone.
  const std::string duelLine =
      parseBindingEvent(nlohmann::json{{"name", "__vnTaskLog"}, {"payload", "[VN-TASK] [DUEL-ARMY] " + record}}.dump());
  fs::path dir;
  {
    auto log = Log::Open(tmp.path(), "10001", {.clock = clock});
    dir = log->dir();
    EXPECT_TRUE(log->Enqueue(consoleLine));
    EXPECT_TRUE(log->Enqueue(duelLine));
    EXPECT_TRUE(log->Printf("[{}] {} {}", "启动", "10001", "浏览器已启动"));
  }  // closing the log writes what is queued
  EXPECT_EQ(dir, tmp.path() / "logs" / "10001");
  const std::string stamp = strftimeLocal(t, "%Y/%m/%d %H:%M:%S");
  EXPECT_EQ(readLines(dayFile(dir, t)),
            (std::vector<std::string>{stamp + " [VN-TASK] 采集 5 次", stamp + " [启动] 10001 浏览器已启动"}));
  EXPECT_EQ(readFile(dir / "duel-army.jsonl"), record + "\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 2);
}

// A page report is the page's own text: a line break in it must not make a line that looks
// like another report or like one of the program's own lines.
TEST(Log, AReportWithLineBreaksStaysOneLine) {
  TempDir tmp;
  const auto t = localTime(2024, 3, 9, 7, 5, 3);
  auto clock = std::make_shared<ManualClock>(t);
  const std::string forged = "\n2024/03/09 07:05:04 [启动] 10001 [伪造] 浏览器已启动";
  const std::string pretty = "{\n  \"army\": [1, 2],\n  \"note\": \"a\\nb\"\n}";
  fs::path dir;
  {
    auto log = Log::Open(tmp.path(), "10001", {.clock = clock});
    dir = log->dir();
    EXPECT_TRUE(log->Enqueue("[VN-TASK] 采集完成" + forged + "\r"));
    EXPECT_TRUE(log->Enqueue("[VN-TASK] [DUEL-ARMY] " + pretty));
    EXPECT_TRUE(log->Enqueue("[VN-TASK] [DUEL-ARMY] not json" + forged));
  }
  const std::string stamp = strftimeLocal(t, "%Y/%m/%d %H:%M:%S");
  EXPECT_EQ(readLines(dayFile(dir, t)),
            (std::vector<std::string>{stamp + " [VN-TASK] 采集完成\\n2024/03/09 07:05:04 [启动] 10001 [伪造] 浏览器已启动\\r"}));
  EXPECT_EQ(readLines(dir / "duel-army.jsonl"),
            (std::vector<std::string>{R"({"army":[1,2],"note":"a\nb"})",
                                      "not json\\n2024/03/09 07:05:04 [启动] 10001 [伪造] 浏览器已启动"}));
}

TEST(Log, KeepsQueueOrderAndAppendsToExistingFiles) {
  TempDir tmp;
  const auto t = localTime(2024, 11, 30, 12, 0, 0);
  auto clock = std::make_shared<ManualClock>(t);
  std::vector<std::string> expected;
  // The second round opens a log whose day file already holds 300 lines, so the final 600 lines
  // prove both the order and that opening does not truncate.
  for (int round = 0; round < 2; ++round) {
    auto log = Log::Open(tmp.path(), "acc-2", {.clock = clock});
    for (int i = 0; i < 300; ++i) {
      std::string line = fmt::format("[VN-TASK] round {} line {}", round, i);
      ASSERT_TRUE(log->Enqueue(line));
      expected.push_back(strftimeLocal(t, "%Y/%m/%d %H:%M:%S") + " " + line);
    }
  }
  EXPECT_EQ(readLines(dayFile(tmp.path() / "logs" / "acc-2", t)), expected);
}

TEST(Log, ManyLogsShareOneWriterAndEachKeepsItsOrder) {
  TempDir tmp;
  const auto t = localTime(2024, 5, 20, 8, 0, 0);
  auto clock = std::make_shared<ManualClock>(t);
  // The temporary log closes at the end of this statement, but the shared writer stays, so the
  // count taken next already includes it.
  Log::Open(tmp.path(), "first", {.clock = clock})->Enqueue("[VN-TASK] the writer runs from here on");
  const size_t shared = vn::testsupport::threadCount();

  constexpr int kLogs = 8, kLines = 200;
  std::vector<std::shared_ptr<Log>> logs;
  for (int i = 0; i < kLogs; ++i) logs.push_back(Log::Open(tmp.path(), "acc" + std::to_string(i), {.clock = clock}));
  EXPECT_EQ(vn::testsupport::threadCount(), shared);
  {
    // Leaving this block joins the producers, so their lines are queued before the logs are closed
    // below.
    std::vector<std::jthread> producers;
    for (int i = 0; i < kLogs; ++i) {
      producers.emplace_back([&, i] {
        for (int n = 0; n < kLines; ++n) ASSERT_TRUE(logs[i]->Printf("[VN-TASK] {} {}", i, n));
      });
    }
  }
  logs.clear();  // each close waits for its own lines only

  const std::string stamp = strftimeLocal(t, "%Y/%m/%d %H:%M:%S");
  for (int i = 0; i < kLogs; ++i) {
    std::vector<std::string> expected;
    for (int n = 0; n < kLines; ++n) expected.push_back(fmt::format("{} [VN-TASK] {} {}", stamp, i, n));
    EXPECT_EQ(readLines(dayFile(tmp.path() / "logs" / ("acc" + std::to_string(i)), t)), expected) << i;
  }
}

TEST(Log, DropsTheLineBeyondCapacityWithoutBlocking) {
  TempDir tmp;
  Gate gate;
  const auto t = localTime(2024, 6, 1, 9, 30, 0);
  auto log = Log::Open(tmp.path(), "7", {.clock = std::make_shared<ManualClock>(t), .append = gate.appender()});
  ASSERT_TRUE(log->Enqueue("[VN-TASK] held by the writer"));
  gate.entered.wait();  // the writer has taken that line and is stuck writing it

  // The line held in the appender no longer takes a place in the queue, so exactly kQueueCapacity
  // more fit.
  for (size_t i = 0; i < Log::kQueueCapacity; ++i) ASSERT_TRUE(log->Enqueue(fmt::format("[VN-TASK] {}", i))) << i;
  auto overflow = std::async(std::launch::async, [&] { return log->Printf("[VN-TASK] {}", "one too many"); });
  ASSERT_EQ(overflow.wait_for(10s), std::future_status::ready) << "a full queue blocked its caller";
  EXPECT_FALSE(overflow.get());

  // Must come before the reset: closing the log waits for its queued lines, and those wait for the
  // gate.
  gate.open.set_value();
  const fs::path dir = log->dir();
  log.reset();
  auto lines = readLines(dayFile(dir, t));
  // The held line plus a full queue; numbering starts at 0, so the last kept line carries
  // kQueueCapacity - 1.
  ASSERT_EQ(lines.size(), Log::kQueueCapacity + 1);
  EXPECT_TRUE(lines.front().ends_with(" [VN-TASK] held by the writer"));
  EXPECT_TRUE(lines.back().ends_with(fmt::format(" [VN-TASK] {}", Log::kQueueCapacity - 1)));
  for (const std::string& l : lines) EXPECT_EQ(l.find("one too many"), std::string::npos);
}

TEST(Log, LinesGoToTheDayOnWhichTheyAreWritten) {
  TempDir tmp;
  const auto beforeMidnight = localTime(2023, 12, 31, 23, 59, 58);
  auto clock = std::make_shared<ManualClock>(beforeMidnight);
  Gate gate;
  fs::path dir;
  {
    auto log = Log::Open(tmp.path(), "42", {.clock = clock, .append = gate.appender()});
    dir = log->dir();
    log->Enqueue("[VN-TASK] written before midnight");
    gate.entered.wait();
    log->Enqueue("[VN-TASK] received before, written after midnight");
    // The second line was queued at 23:59:58 but is stamped when the writer gets to it, at
    // 00:00:01 on 1 January. The clock must move before the gate opens, or the writer could stamp
    // that line with the old day.
    clock->advance(3s);
    gate.open.set_value();
  }
  const auto afterMidnight = beforeMidnight + 3s;
  ASSERT_NE(dayFile(dir, beforeMidnight), dayFile(dir, afterMidnight));
  EXPECT_EQ(readLines(dayFile(dir, beforeMidnight)),
            std::vector<std::string>{strftimeLocal(beforeMidnight, "%Y/%m/%d %H:%M:%S") +
                                     " [VN-TASK] written before midnight"});
  EXPECT_EQ(readLines(dayFile(dir, afterMidnight)),
            std::vector<std::string>{strftimeLocal(afterMidnight, "%Y/%m/%d %H:%M:%S") +
                                     " [VN-TASK] received before, written after midnight"});
}

TEST(Log, ReportsAFailingFolderOncePerFailureStreak) {
  TempDir tmp;
  // A regular file named logs makes creating the account folder below it fail, whatever rights the
  // test runs with.
  const fs::path blocker = tmp.path() / "logs";
  const std::string failure = "[任务日志] 9 打开 " + (blocker / "9").string() + " 失败: ";
  auto blockFolder = [&] { std::ofstream(blocker) << "a file where the folder belongs"; };
  log::ScopedCapture cap;
  {
    auto log = Log::Open(tmp.path(), "9");
    blockFolder();
    log->Enqueue("[VN-TASK] lost 1");
    log->Enqueue("[VN-TASK] lost 2");
    log->Enqueue("[VN-TASK] lost 3");
    log.reset();
  }
  EXPECT_EQ(cap->count(failure), 1u);
  EXPECT_EQ(cap->count("（该账号任务日志暂停）"), 1u);

  cap->clear();
  fs::remove(blocker);
  {
    auto log = Log::Open(tmp.path(), "9");
    log->Enqueue("[VN-TASK] kept");
    log.reset();
  }
  EXPECT_EQ(cap->count(failure), 0u);
  // One line means that the three lost ones were dropped and not written later.
  EXPECT_EQ(readLines(dayFile(blocker / "9", std::chrono::system_clock::now())).size(), 1u);
}

// The outcomes contain three runs of failures, starting at calls 0, 3 and 7, and each run is
// reported once, hence the count of 3. A success in between ends the run.
TEST(Log, FailureStreakRestartsAfterASuccess) {
  TempDir tmp;
  // Writes fail while the flag says so; the writer's reaction is what is under test.
  std::vector<bool> outcomes = {false, false, true, false, false, true, true, false};
  size_t call = 0;
  // Runs on the writer's thread and changes call without a lock; the test reads it after the log
  // has closed. at() throws if there are more writes than outcomes.
  Log::Appender flaky = [&](const fs::path&, std::string_view) -> Result<void> {
    return outcomes.at(call++) ? Result<void>{} : fail("disk on fire");
  };
  log::ScopedCapture cap;
  {
    auto log = Log::Open(tmp.path(), "5", {.append = flaky});
    for (size_t i = 0; i < outcomes.size(); ++i) log->Enqueue("[VN-TASK] x");
  }
  EXPECT_EQ(call, outcomes.size());
  EXPECT_EQ(cap->count("[任务日志] 5 打开 " + (tmp.path() / "logs" / "5").string() + " 失败: disk on fire（该账号任务日志暂停）"),
            3u);
}

TEST(Log, LabelThatIsNotAPlainFolderNameWritesNothing) {
  TempDir tmp;
  // None of these names a direct subfolder of the logs folder: two contain a separator, ".." is
  // its parent and "" is the folder itself.
  for (std::string label : {"../escape", "a/b", "..", ""}) {
    SCOPED_TRACE(label);
    log::ScopedCapture cap;
    { Log::Open(tmp.path() / "data", label)->Enqueue("[VN-TASK] x"); }
    EXPECT_EQ(cap->count("（该账号任务日志暂停）"), 1u);
    EXPECT_FALSE(fs::exists(tmp.path() / "data"));
    EXPECT_FALSE(fs::exists(tmp.path() / "escape"));
  }
}

}  // namespace
}  // namespace vn::pagelog
