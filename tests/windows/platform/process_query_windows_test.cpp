// The browser process listing through its PowerShell query. Wine's powershell.exe is a stub
// that answers nothing, so the query is answered by a recorded one: the host program stands in
// for PowerShell for the length of each test, records the command line it was given and
// prints output recorded from Windows.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "base/scratch_dir.h"
#include "platform/process_query.h"
#include "windows_test_support.h"

namespace vn::platform {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class RecordedPowerShell : public ::testing::Test {
 protected:
  void SetUp() override {
    setVariable("VN_FAKE_POWERSHELL_RECORD", dir_ / "command-line.txt");
    setVariable("VN_FAKE_POWERSHELL_OUTPUT", dir_ / "output.json");
    setVariable("VN_FAKE_POWERSHELL_EXIT", "0");
  }
  static void setVariable(const char* name, const std::string& value) { SetEnvironmentVariableA(name, value.c_str()); }
  void answer(std::string_view output, int exitCode = 0) {
    std::ofstream(dir_ / "output.json", std::ios::binary) << output;
    setVariable("VN_FAKE_POWERSHELL_EXIT", std::to_string(exitCode));
  }
  std::string recordedCommandLine() const { return fileText(dir_ / "command-line.txt"); }

  wintest::SystemToolStandIn powerShell_{L"WindowsPowerShell\\v1.0\\powershell.exe"};
  testing::ScratchDir dir_;
};

constexpr std::array<std::string_view, 2> kBrowsers{"chrome.exe", "msedge.exe"};

TEST_F(RecordedPowerShell, RunsTheCimQueryForTheNamedProgramsHidden) {
  answer("");
  auto rows = listProcesses(kBrowsers);
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_TRUE(rows->empty());
  // The script as one argument, each inner double quote escaped by the command-line rules.
  EXPECT_EQ(recordedCommandLine(),
            "powershell -NoProfile -NonInteractive -Command "
            "\"$ErrorActionPreference='SilentlyContinue';[Console]::OutputEncoding=[Text.Encoding]::UTF8;"
            "Get-CimInstance Win32_Process -Filter \\\"Name='chrome.exe' or Name='msedge.exe'\\\" | "
            "Select-Object ProcessId,CommandLine | ConvertTo-Json -Compress\"");
}

TEST_F(RecordedPowerShell, ReadsEveryRowWithItsCommandLine) {
  answer(
      "[{\"ProcessId\":4120,\"CommandLine\":\"\\\"C:\\\\Program Files\\\\Google\\\\Chrome\\\\Application\\\\chrome.exe\\\" "
      "--remote-debugging-port=9333 \\\"--user-data-dir=C:\\\\VN Data\\\\profiles\\\\chrome\\\\a1\\\" about:blank\"},"
      "{\"ProcessId\":4188,\"CommandLine\":\"\\\"C:\\\\Program Files (x86)\\\\Microsoft\\\\Edge\\\\Application\\\\msedge.exe\\\" "
      "--type=renderer\"},"
      "{\"ProcessId\":17,\"CommandLine\":null}]\r\n");
  auto rows = listProcesses(kBrowsers);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].pid, 4120);
  EXPECT_EQ((*rows)[0].name, "chrome.exe");
  EXPECT_EQ((*rows)[0].args,
            (std::vector<std::string>{"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                                      "--remote-debugging-port=9333",
                                      "--user-data-dir=C:\\VN Data\\profiles\\chrome\\a1", "about:blank"}));
  EXPECT_EQ((*rows)[1].pid, 4188);
  EXPECT_EQ((*rows)[1].name, "msedge.exe");
  EXPECT_EQ((*rows)[2].pid, 17);
  EXPECT_TRUE((*rows)[2].args.empty()) << "an unreadable command line is no command line";
}

TEST_F(RecordedPowerShell, OneProcessComesBackAsOneObject) {
  answer("{\"ProcessId\":77,\"CommandLine\":\"chrome.exe --user-data-dir=C:\\\\p\"}");
  auto rows = listProcesses(kBrowsers);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].pid, 77);
  EXPECT_EQ((*rows)[0].args, (std::vector<std::string>{"chrome.exe", "--user-data-dir=C:\\p"}));
}

TEST_F(RecordedPowerShell, AFailingOrGarbledQueryFailsTheListing) {
  struct Case {
    std::string output;
    int exitCode;
    std::string error;
  };
  const Case cases[] = {
      {"", 1, "exit status 1"},
      {"Get-CimInstance : Access denied", 0, "进程列表不是 JSON"},
      {"42", 0, "进程列表格式不对"},
  };
  for (const auto& c : cases) {
    answer(c.output, c.exitCode);
    auto rows = listProcesses(kBrowsers);
    ASSERT_FALSE(rows) << c.output;
    EXPECT_EQ(rows.error().message(), c.error) << c.output;
  }
}

}  // namespace
}  // namespace vn::platform
