/*
 * Attaches one task log to two DevTools connections in turn, as when a page restarts, and compares
 * the log file with what the scripted peer sent. Reports arrive through a binding and through
 * console messages; those with another binding name, without the tag or without a string value
 * must leave no line. Each attach first writes a resume line, and a refused binding must not stop
 * either channel. The list of expected lines grows across both rounds, so the second also proves
 * that the first one's lines are kept.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/log.h"
#include "base/time.h"
#include "pagelog/log.h"
#include "pagelog/page_events.h"
#include "support/loopback/scripted_devtools.h"
#include "support/wait_until.h"

namespace vn::pagelog {
namespace {

namespace fs = std::filesystem;
using vn::testsupport::ScriptedDevtools;
using vn::testsupport::waitUntil;

// A file that doesn't exist yet gives an empty list, so this can be polled before the first write.
std::vector<std::string> linesWithoutStamp(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  // "YYYY/MM/DD HH:MM:SS " is 20 bytes.
  for (std::string l; std::getline(in, l);) out.push_back(l.size() >= 20 ? l.substr(20) : l);
  return out;
}

std::string bindingCall(const std::string& name, const std::string& payload) {
  return nlohmann::json{{"name", name}, {"payload", payload}, {"executionContextId", 3}}.dump();
}

std::string consoleCall(const nlohmann::json& firstArg) {
  return nlohmann::json{{"type", "log"}, {"args", {firstArg}}, {"executionContextId", 3}}.dump();
}

TEST(LogAttach, TakesBothChannelsAndMarksEachRestart) {
  // mkdtemp writes the final name into its argument, which therefore has to be a writable array.
  char tmpl[] = "/tmp/pagelog-attach-XXXXXX";
  const fs::path data = ::mkdtemp(tmpl);
  auto clock = std::make_shared<ManualClock>();
  auto log = Log::Open(data, "10001", {.clock = clock});
  // The clock is never advanced, so the date, and with it the file, stays the same for the whole
  // test.
  const fs::path file = log->dir() / (localDate(clock->now()) + ".log");
  log::ScopedCapture cap;

  struct Start {
    bool bindingRejected;
    std::string tag;
  };
  std::vector<std::string> expected;
  for (const Start& start : {Start{false, "first"}, Start{true, "second"}}) {
    SCOPED_TRACE(start.tag);
    auto [client, peer] = ScriptedDevtools::connect();
    if (start.bindingRejected) peer->reject("Runtime.addBinding", -32000, "Binding already exists");
    log->Attach(*client);

    auto commands = peer->commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]["method"], "Runtime.addBinding");
    EXPECT_EQ(commands[0]["params"], (nlohmann::json{{"name", "__vnTaskLog"}}));
    EXPECT_EQ(cap->count("[任务日志] 10001 注册日志 binding 失败: CDP 错误 [-32000]: Binding already exists（退回 console 通道）"),
              start.bindingRejected ? 1u : 0u);

    // Ignored reports go first on each channel: a channel's events arrive in order, so once the
    // accepted ones are in the file the ignored ones have been handled.
    peer->pushEvent("Runtime.bindingCalled", bindingCall("otherBinding", "[VN-TASK] not ours"));
    peer->pushEvent("Runtime.bindingCalled", bindingCall("__vnTaskLog", "untagged"));
    peer->pushEvent("Runtime.consoleAPICalled", consoleCall({{"type", "string"}, {"value", "page chatter"}}));
    peer->pushEvent("Runtime.consoleAPICalled", consoleCall({{"type", "object"}, {"objectId", "1.2"}}));
    const std::string viaBinding = "[VN-TASK] " + start.tag + " via binding";
    const std::string viaConsole = "[VN-TASK] " + start.tag + " via console";
    peer->pushEvent("Runtime.bindingCalled", bindingCall("__vnTaskLog", viaBinding));
    peer->pushEvent("Runtime.consoleAPICalled", consoleCall({{"type", "string"}, {"value", viaConsole}}));

    expected.push_back(std::string(kResumeLine));
    const size_t before = expected.size();
    // Two reports are due after the resume line: the first round waits for 1 + 2 = 3 lines, the
    // second for 4 + 2 = 6.
    ASSERT_TRUE(waitUntil([&] { return linesWithoutStamp(file).size() == before + 2; }));
    auto lines = linesWithoutStamp(file);
    ASSERT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + before), expected);
    std::vector<std::string> reports(lines.begin() + before, lines.end());
    // The order between the two channels isn't fixed, so the reports are sorted before comparing.
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(reports, (std::vector<std::string>{viaBinding, viaConsole}));
    // Adopts the order actually written, which the next round must find unchanged.
    expected = lines;
  }
  log.reset();
  // Closing the log must add no line.
  EXPECT_EQ(linesWithoutStamp(file), expected);
  fs::remove_all(data);
}

}  // namespace
}  // namespace vn::pagelog
