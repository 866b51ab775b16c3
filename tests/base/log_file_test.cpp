#include "base/log_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "base/atomic_file.h"
#include "base/scratch_dir.h"
#include "base/strings.h"

namespace vn::log {
namespace {

namespace fs = std::filesystem;

// With the error code, a folder that cannot be opened gives an empty list instead of an exception.
std::vector<std::string> logFilesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A failed read returns its message in angle brackets, so a comparison fails with the reason in
// view.
std::string contentOf(const std::string& path) {
  auto r = readFile(path);
  return r ? *r : "<" + r.error().message() + ">";
}

// Sends file descriptor 2 into a file for the lifetime of the guard.
class StderrToFile {
 public:
  // The original stderr is kept as a duplicate in saved_, which restore needs to put it back.
  explicit StderrToFile(const std::string& path) : path_(path) {
    saved_ = ::dup(2);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrToFile() { restore(); }
  // Can be called more than once: after the first call saved_ is -1, so the destructor leaves the
  // descriptors alone. The captured text is returned each time.
  std::string restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
    return contentOf(path_);
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// Sinks are shared by the whole process. As a guard this puts plain stderr logging back even when
// an ASSERT leaves the test early.
struct ResetSinks {
  ~ResetSinks() { setSinks({stderrSink()}); }
};

TEST(DailyLogWriter, RollsOverAtTheFirstLineOfANewDate) {
  testing::ScratchDir data;
  std::string dir = desktopLogDir(data.path());
  fs::create_directories(dir);
  // Existing content shows that the writer appends to the day's file and does not truncate it.
  std::ofstream(dir + "/2024-03-01.log") << "earlier run\n";

  std::string today = "2024-03-01";
  std::vector<std::string> notices;
  // The date callback reads today by reference, so assigning the variable plays the part of
  // midnight. The writer goes by this date and not by the timestamp in the line.
  DailyLogWriter w(dir, [&] { return today; }, [&](std::string_view s) { notices.emplace_back(s); });
  w.write("2024/03/01 23:59:59 last of the day\n");
  today = "2024-03-02";
  w.write("2024/03/02 00:00:00 first of the next\n");
  w.write("2024/03/02 00:00:01 second\n");
  w.close();

  EXPECT_EQ(logFilesIn(dir), (std::vector<std::string>{"2024-03-01.log", "2024-03-02.log"}));
  EXPECT_EQ(contentOf(dir + "/2024-03-01.log"), "earlier run\n2024/03/01 23:59:59 last of the day\n");
  EXPECT_EQ(contentOf(dir + "/2024-03-02.log"),
            "2024/03/02 00:00:00 first of the next\n2024/03/02 00:00:01 second\n");
  EXPECT_TRUE(notices.empty());
}

TEST(DailyLogWriter, ReportsAFailureOnceAndKeepsTrying) {
  testing::ScratchDir scratch;
  // The data directory is a regular file, so the log folder cannot be made (root ignores
  // permission bits, but not this).
  std::string data = scratch / "data";
  std::ofstream(data) << "not a folder";
  std::vector<std::string> notices;
  DailyLogWriter w(desktopLogDir(data), [] { return std::string("2024-05-06"); },
                   [&](std::string_view s) { notices.emplace_back(s); });
  // All five writes fail, but one notice is expected. Repeating it for each line would flood the
  // console.
  for (int i = 0; i < 5; ++i) w.write("line\n");
  // ASSERT is needed here because the next check indexes the first notice.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "[vn-desktop] 日志落盘失败，本次只写控制台: mkdir " + data + ": not a directory\n");

  // Once the location becomes usable the very next line reaches the file, without a new notice.
  fs::remove(data);
  fs::create_directory(data);
  w.write("now on disk\n");
  w.close();
  EXPECT_EQ(contentOf(desktopLogDir(data) + "/2024-05-06.log"), "now on disk\n");
  EXPECT_EQ(notices.size(), 1u);
}

TEST(SetupLogFile, FansOutToStderrAndTodaysFileWithBanner) {
  ResetSinks reset;
  testing::ScratchDir data;
  StderrToFile err(data / "stderr.txt");
  auto close = setupLogFile(data.path());
  logf("[vn-desktop] 数据目录: {}", data.path());
  // Closing comes before both outputs are read, so the comparison sees the finished log.
  close();
  std::string console = err.restore();

  auto files = logFilesIn(desktopLogDir(data.path()));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(\d{4}-\d\d-\d\d\.log)"))) << files[0];
  std::string onDisk = contentOf(desktopLogDir(data.path()) + "/" + files[0]);
  // regex_match must cover the whole text, so an extra or missing line fails too. The banner
  // carries this process's pid, and the logged line gets a timestamp in front.
  std::regex expected("===== vn-desktop 启动 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\(pid " +
                      std::to_string(::getpid()) +
                      "\\) =====\n"
                      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d \\[vn-desktop\\] 数据目录: [^\n]+\n");
  EXPECT_TRUE(std::regex_match(onDisk, expected)) << onDisk;
  // Console and file must hold the same bytes, banner included.
  EXPECT_EQ(console, onDisk);
}

// Outside text in a message (a page's name, an error another program wrote) cannot start a
// line that looks like one of the program's own, in the file or on the console.
TEST(SetupLogFile, AMessageIsAlwaysOneLine) {
  ResetSinks reset;
  testing::ScratchDir data;
  StderrToFile err(data / "stderr.txt");
  auto close = setupLogFile(data.path());
  logf("[状态] {}（{}）{}，已自动关闭游戏实例", "甲\n2027/01/05 00:00:00 [伪造] 乙", "a\r", "被踢下线");
  close();
  std::string console = err.restore();
  auto files = logFilesIn(desktopLogDir(data.path()));
  ASSERT_EQ(files.size(), 1u);
  std::string onDisk = contentOf(desktopLogDir(data.path()) + "/" + files[0]);
  std::regex expected("===== vn-desktop 启动 [^\n]+ =====\n"
                      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d "
                      "\\[状态\\] 甲\\\\n2027/01/05 00:00:00 \\[伪造\\] 乙（a\\\\r）被踢下线，已自动关闭游戏实例\n");
  EXPECT_TRUE(std::regex_match(onDisk, expected)) << onDisk;
  EXPECT_EQ(console, onDisk);
}

TEST(SetupLogFile, UnwritableLocationGivesExactlyOneConsoleNotice) {
  ResetSinks reset;
  testing::ScratchDir scratch;
  std::string data = scratch / "data";
  std::ofstream(data) << "not a folder";
  StderrToFile err(scratch / "stderr.txt");
  auto close = setupLogFile(data);
  // Many lines are logged so that a notice given per failed write would be counted more than once
  // below.
  for (int i = 0; i < 20; ++i) logf("[test] line {}", i);
  close();
  std::string console = err.restore();

  size_t notices = 0;
  for (const auto& l : split(console, '\n'))
    if (l.find("日志落盘失败") != std::string::npos) ++notices;
  EXPECT_EQ(notices, 1u) << console;
  // The last line proves that console logging goes on after the file has failed.
  EXPECT_NE(console.find("[test] line 19\n"), std::string::npos);
  EXPECT_NE(console.find("===== vn-desktop 启动 "), std::string::npos);
}

}  // namespace
}  // namespace vn::log
