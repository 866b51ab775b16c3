#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/scratch_dir.h"
#include "platform/open_folder.h"
#include "platform/process_command_line.h"
#include "platform/process_output_tail.h"
#include "platform/process_query.h"
#include "platform/process_test_util.h"
#include "support/thread_count.h"
#include "support/wait_until.h"

namespace vn::platform {
namespace {

using namespace std::chrono_literals;
using vn::testing::processGone;
using vn::testing::readIntFile;
using vn::testing::ScratchDir;
using vn::testsupport::waitUntil;

// Records a test failure and returns null if the start fails. dieWithProgram ends the shell if the
// test program itself dies.
std::shared_ptr<Process> startShell(const std::string& script, bool capture = false) {
  auto p = Process::start(
      {.executable = "/bin/sh", .args = {"-c", script}, .captureStderr = capture, .captureStdout = capture, .dieWithProgram = true});
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message());
  return p ? *p : nullptr;
}

// The ids listed in a file, one per line; other lines are ignored.
// Ends a started tree when a case leaves early, so that no test leaves processes behind.
struct TreeGuard {
  std::shared_ptr<Process> process;
  std::vector<int> extra{};  // ids that may have left the tree (re-parented, own session)
  ~TreeGuard() {
    if (process) process->killTree();
    for (int pid : extra) kill(pid, SIGKILL);
  }
};

// Lines that do not begin with a digit are skipped, so the "ready" marker can share the file. A
// missing file gives an empty list, which lets callers poll before the script has written
// anything.
std::vector<int> readPids(const std::string& file) {
  std::vector<int> pids;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) pids.push_back(std::stoi(line));
  }
  return pids;
}

bool fileContains(const std::string& file, std::string_view text) {
  std::ifstream in(file);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all.find(text) != std::string::npos;
}

TEST(OutputTailTest, KeepsExactlyTheNewestBytes) {
  struct Case {
    size_t capacity;
    std::vector<size_t> chunks;
  };
  const Case cases[] = {
      {8, {3, 3, 3, 3}},        // wraps inside a later chunk
      {8, {20}},                // one chunk larger than the ring
      {8, {5, 8, 1}},           // a chunk exactly the size of the ring
      {8, {2, 2}},              // never full
      {1000, {999, 2, 997, 5}}, // wraps at the edge repeatedly
  };
  for (const auto& c : cases) {
    OutputTail tail(c.capacity);
    std::string all;
    // The letters run through the alphabet from b on, so a misplaced byte differs from its
    // neighbours and shows up. With capacity 8 and three chunks of 3, nine letters b to j have
    // come and c to j must remain.
    char next = 'a';
    for (size_t n : c.chunks) {
      std::string chunk;
      for (size_t i = 0; i < n; ++i) chunk.push_back(next = next == 'z' ? 'a' : static_cast<char>(next + 1));
      all += chunk;
      tail.append(chunk);
      size_t keep = std::min(all.size(), c.capacity);
      ASSERT_EQ(tail.text(), all.substr(all.size() - keep)) << "capacity " << c.capacity;
    }
  }
}

TEST(OutputTailTest, LastLinesAreTheNewestLinesWithoutTheEndingBreak) {
  struct Case {
    std::string text;
    size_t n;
    std::string last;
  };
  const Case cases[] = {
      {"a\nb\nc\nd", 2, "c\nd"},
      {"a\nb\nc\n\n", 2, "b\nc"},  // the breaks that end the text count as none
      {"a\r\nb\r\n", 1, "b"},
      {"a\nb", 5, "a\nb"},            // fewer lines than asked: all of them
      {"one", 1, "one"},
      {"\nx", 2, "\nx"},              // an empty first line is a line
      {"", 3, ""},
      {"a\nb", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lastLines(c.text, c.n), c.last) << c.text << " / " << c.n;
}

TEST(ProcessTest, ReportsExitStatusAndKeepsOutput) {
  std::string manyLines;
  for (int i = 1; i <= 30000; ++i) manyLines += std::to_string(i) + "\n";
  // The lines take 168894 bytes, over twice the ring, so the tail must wrap more than once.
  ASSERT_GT(manyLines.size(), 2 * OutputTail::kDefaultCapacity);

  struct Case {
    std::string script;
    std::string status;
    std::string stderrText;  // the newest 64 KiB
    std::string stdoutText;  // all of it
  };
  // The last script writes more to each stream than a pipe holds by default on Linux, so it
  // reaches its exit only if both are drained while it runs. Standard error keeps its newest part,
  // standard output everything.
  const Case cases[] = {
      {"exit 0", "", "", ""},
      {"echo out; echo boom >&2; exit 3", "exit status 3", "boom\n", "out\n"},
      {"kill -KILL $$", "signal: killed", "", ""},
      {"kill -TERM $$", "signal: terminated", "", ""},
      {"seq 1 30000 >&2; seq 1 30000; exit 1", "exit status 1",
       manyLines.substr(manyLines.size() - OutputTail::kDefaultCapacity), manyLines},
  };
  for (const auto& c : cases) {
    auto p = startShell(c.script, true);
    ASSERT_TRUE(p);
    ExitStatus st = p->wait();
    EXPECT_TRUE(p->exited());
    EXPECT_EQ(st.describe(), c.status) << c.script;
    EXPECT_EQ(st.success(), c.status.empty()) << c.script;
    EXPECT_EQ(p->stderrText(), c.stderrText) << c.script;
    EXPECT_EQ(p->stdoutText(), c.stdoutText) << c.script;
  }
}

TEST(ProcessTest, WhenDoneComesOnceTheExitAndOutputAreIn) {
  struct Case {
    const char* name;
    std::string script;  // $1: a file to wait for before exiting; $2: where to note leftovers
    bool registerAfterDone;
    std::string expected;  // standard error, then the status
  };
  const Case cases[] = {
      {"exit after registration", "while [ ! -e \"$1\" ]; do sleep 0.01; done; echo bye >&2; exit 4", false,
       "bye\n|exit status 4"},
      {"already done", "echo early >&2", true, "early\n|"},
      // A descendant keeps standard error open: the wait gives up on it after a moment.
      {"output held open", "sleep 1000 >&2 & echo $! > \"$2\"; echo held >&2; while [ ! -e \"$1\" ]; do sleep 0.01; done",
       false, "held\n|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string go = dir / "go";
    const std::string leftovers = dir / "leftovers";
    auto p = Process::start({.executable = "/bin/sh",
                             .args = {"-c", c.script, "sh", go, leftovers},
                             .captureStderr = true,
                             .dieWithProgram = true});
    ASSERT_TRUE(p.has_value());
    TreeGuard guard{*p};
    // Waiting first means the process is done when the callback is registered; it then runs at
    // once on the registering thread. In the other cases it runs on another thread.
    if (c.registerAfterDone) (*p)->wait();

    std::promise<std::string> seen;
    const auto registering = std::this_thread::get_id();
    std::thread::id calledOn;
    (*p)->whenDone([&] {
      // Stored before set_value and read after get, so the promise also orders the access to
      // calledOn.
      calledOn = std::this_thread::get_id();
      // Everything a waiter gets is in place when the callback runs.
      seen.set_value((*p)->stderrText() + "|" + (*p)->waitFor(0ms).value_or(ExitStatus{.waitError = "not done"}).describe());
    });
    // The scripts that wait for this file cannot exit before the callback is registered.
    std::ofstream(go).put('1');
    auto result = seen.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), c.expected);
    EXPECT_EQ(calledOn == registering, c.registerAfterDone);
    if (auto leftover = readIntFile(leftovers)) guard.extra = {*leftover};
  }
}

TEST(ProcessTest, ChildrenShareOneWatcherThread) {
  startShell("exit 0", true)->wait();  // the shared threads exist from here on
  const size_t shared = vn::testsupport::threadCount();
  std::vector<std::shared_ptr<Process>> children;
  // exec replaces the shell, so each child is a single process and killing it leaves no sleep
  // behind.
  for (int i = 0; i < 8; ++i) children.push_back(startShell("echo started " + std::to_string(i) + " >&2; exec sleep 1000", true));
  EXPECT_EQ(vn::testsupport::threadCount(), shared);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(children[i]);
    EXPECT_TRUE(waitUntil([&] { return children[i]->stderrText() == "started " + std::to_string(i) + "\n"; }, 10s));
  }
  for (auto& c : children) c->killTree();
  for (auto& c : children) EXPECT_EQ(c->wait().describe(), "signal: killed");
  EXPECT_EQ(vn::testsupport::threadCount(), shared);
}

TEST(ProcessTest, StartFailuresNameTheCause) {
  ScratchDir dir;
  struct Case {
    std::string executable;
    std::string expected;
  };
  // A name with a slash is executed directly and reports the system's reason, here also for a
  // folder; a bare name is searched in PATH and has a message of its own.
  const Case cases[] = {
      {"/nonexistent/program", "fork/exec /nonexistent/program: no such file or directory"},
      {dir.path(), "fork/exec " + dir.path() + ": permission denied"},
      {"no-such-program-anywhere", "exec: \"no-such-program-anywhere\": executable file not found in $PATH"},
  };
  for (const auto& c : cases) {
    auto p = Process::start({.executable = c.executable});
    ASSERT_FALSE(p.has_value()) << c.executable;
    EXPECT_EQ(p.error().message(), c.expected);
  }
}

TEST(ProcessTest, ArgumentsArriveUnchangedAndAreListedOneByOne) {
  // No shell may come between: the empty argument must survive, and $HOME and the backquotes must
  // arrive as plain text.
  const std::vector<std::string> args = {"plain", "two words", "", "quote\"inside", "tab\there", "中文 名字",
                                         "--user-data-dir=/x y/z", "$HOME;`id`"};
  auto p = Process::start({.executable = VN_PROCESS_ARGS_PROBE, .args = args, .dieWithProgram = true});
  ASSERT_TRUE(p.has_value()) << p.error().message();
  std::vector<std::string> expected = {VN_PROCESS_ARGS_PROBE};
  expected.insert(expected.end(), args.begin(), args.end());

  std::string_view names[] = {"process_args_probe"};
  std::optional<ProcessEntry> found;
  // The child is listed with its own arguments once it has executed the probe.
  ASSERT_TRUE(waitUntil(
      [&] {
        auto list = listProcesses(names);
        if (!list) return false;
        for (auto& e : *list) {
          if (e.pid == (*p)->pid() && e.args == expected) found = e;
        }
        return found.has_value();
      },
      5s));
  // The name has 18 characters, but Linux keeps just 15 as a process's short name, so the full
  // name has to come from somewhere else.
  EXPECT_EQ(found->name, "process_args_probe");

  (*p)->killTree();
  EXPECT_EQ((*p)->wait().describe(), "signal: killed");
  auto after = listProcesses(names);
  ASSERT_TRUE(after.has_value());
  for (auto& e : *after) EXPECT_NE(e.pid, (*p)->pid());
}

TEST(ProcessTest, KillTreeReachesEveryDescendant) {
  struct Case {
    const char* name;
    std::string script;  // writes the ids to kill into $1, one per line, then "ready"
    size_t count;
    bool reparented;  // the descendants' parent has already exited
  };
  // Each case defeats one simple way to find descendants: looking at direct children misses the
  // grandchild, the process group misses what setsid moved to its own session, and following
  // parents misses the sleep whose parent has exited.
  const Case cases[] = {
      {"children and grandchildren",
       "sleep 1000 & echo $! >> \"$1\"; sh -c 'sleep 1000 & echo $! >> \"$1\"; echo ready >> \"$1\"; wait' x \"$1\" & "
       "echo $! >> \"$1\"; wait",
       3, false},
      {"descendant in its own session", "setsid sleep 1000 & echo $! >> \"$1\"; echo ready >> \"$1\"; wait", 1, false},
      {"group member whose parent exited", "(sleep 1000 & echo $! >> \"$1\"); echo ready >> \"$1\"; sleep 1000", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string file = dir / "pids";
    auto p = Process::start({.executable = "/bin/sh", .args = {"-c", c.script, "sh", file}, .dieWithProgram = true});
    ASSERT_TRUE(p.has_value());
    TreeGuard guard{*p};
    // Both conditions are needed: in the first case the inner shell can write "ready" before the
    // outer one has noted the inner shell's id, leaving two ids of three.
    ASSERT_TRUE(waitUntil([&] { return fileContains(file, "ready") && readPids(file).size() == c.count; }, 5s));
    std::vector<int> pids = readPids(file);
    guard.extra = pids;
    for (int pid : pids) {
      // Each must be alive before the kill, or finding it gone afterwards would prove nothing.
      ASSERT_FALSE(processGone(pid));
      if (c.reparented) {
        ASSERT_NE(vn::testing::parentOf(pid), (*p)->pid());
      }
    }

    (*p)->killTree();
    (*p)->wait();
    for (int pid : pids) EXPECT_TRUE(waitUntil([&] { return processGone(pid); }, 2s)) << pid;
  }
}

TEST(ProcessTest, ExitOfABoundProcessEndsWhatItLeftBehind) {
  for (bool bound : {true, false}) {
    SCOPED_TRACE(bound ? "job bound" : "no job");
    ScratchDir dir;
    std::string pidFile = dir / "pid";
    std::string go = dir / "go";
    // The shell exits once the go file appears, but its background sleep keeps running; that sleep
    // is what the two cases treat differently.
    auto p = startShell("sleep 1000 & echo $! > " + pidFile + "; while [ ! -e " + go + " ]; do sleep 0.01; done");
    ASSERT_TRUE(p);
    if (bound) {
      ASSERT_TRUE(p->bindJob().has_value());
    }
    TreeGuard guard{p};
    std::optional<int> leftover;
    ASSERT_TRUE(waitUntil([&] { return (leftover = readIntFile(pidFile)).has_value(); }, 5s));
    guard.extra = {*leftover};
    std::ofstream(go).put('1');
    EXPECT_TRUE(p->wait().success());
    if (bound) {
      EXPECT_TRUE(waitUntil([&] { return processGone(*leftover); }, 2s));
    } else {
      // Once reaped, the id is not ours any more: later kills must not reach the group the
      // reaped process led, although the leftover still belongs to it.
      p->killTree();
      p->closeJob();
      EXPECT_TRUE(p->terminate().has_value());
      // Expects the wait to run out: the leftover must still be alive after 200 ms, and the guard
      // kills it at the end of the case.
      EXPECT_FALSE(waitUntil([&] { return processGone(*leftover); }, 200ms));
    }
  }
}

TEST(ProcessTest, ChildOutlivesTheThreadThatAskedForIt) {
  // The parent-death signal follows the forking thread; a start from a short-lived thread
  // must not let the child die when that thread ends.
  std::shared_ptr<Process> child;
  std::thread([&] { child = startShell("sleep 1000"); }).join();
  ASSERT_TRUE(child);
  // No value means still running; 300 ms leave time for a signal sent at the thread's end to take
  // effect.
  EXPECT_FALSE(child->waitFor(300ms).has_value());
  child->killTree();
  EXPECT_EQ(child->wait().describe(), "signal: killed");
}

TEST(ProcessTest, ChildDiesWithTheProgram) {
  ScratchDir dir;
  std::string pidFile = dir / "child";
  // A separate program plays the parent, because the test cannot kill itself to see what happens
  // to a child. It notes the child's id in the file it is given.
  auto host = Process::start({.executable = VN_PROCESS_TEST_HOST, .args = {pidFile}, .captureStderr = true});
  ASSERT_TRUE(host.has_value());
  std::optional<int> child;
  ASSERT_TRUE(waitUntil([&] { return (child = readIntFile(pidFile)).has_value(); }, 5s)) << (*host)->stderrText();
  ASSERT_FALSE(processGone(*child));
  ASSERT_EQ(vn::testing::parentOf(*child), (*host)->pid());

  ASSERT_TRUE((*host)->terminate().has_value());  // SIGKILL: the host gets no chance to clean up
  EXPECT_EQ((*host)->wait().describe(), "signal: killed");
  EXPECT_TRUE(waitUntil([&] { return processGone(*child); }, 2s));
}

TEST(WindowsCommandLineTest, ArgumentsSurviveQuotingAndSplitting) {
  const std::vector<std::string> args = {"plain",        "two words", "",           "tab\there",    "quote\"in",
                                         "trailing\\",   "trail space\\", "a\\\\\"b", "\\\\server\\share", "--user-data-dir=C:\\A B\\x"};
  std::string program = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
  // Backslashes act as escapes only before a quote. The argument that has a blank and ends in a
  // backslash needs quoting, so its backslash must be doubled, or the split would read the closing
  // quote as an escaped one and run on.
  std::string line = joinWindowsCommandLine(program, args);
  std::vector<std::string> expected = {program};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(splitWindowsCommandLine(line), expected) << line;

  struct Case {
    std::string line;
    std::vector<std::string> args;
  };
  // In the last line three backslashes and a quote give one backslash and a literal quote, and a
  // doubled quote inside quotes gives one quote; blanks before the program and between arguments
  // are dropped.
  const Case cases[] = {
      {R"("C:\a b\chrome.exe" --user-data-dir="C:\d\chrome-profiles\12345" --x)",
       {R"(C:\a b\chrome.exe)", R"(--user-data-dir=C:\d\chrome-profiles\12345)", "--x"}},
      {R"(chrome.exe "--user-data-dir=C:\d\edge-profiles\Acc 1" --y)", {"chrome.exe", R"(--user-data-dir=C:\d\edge-profiles\Acc 1)", "--y"}},
      {R"(  x.exe   a\\\"b  "c""d" )", {"x.exe", R"(a\"b)", R"(c"d)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitWindowsCommandLine(c.line), c.args) << c.line;
}

TEST(OpenFolderTest, StartsTheFileManagerWithoutWaiting) {
  ScratchDir dir;
  std::string out = dir / "opened";
  std::string go = dir / "go";
  std::string fake = dir / "xdg-open";
  // Holds until the test says so: openFolder must return while the file manager still runs.
  std::ofstream(fake) << "#!/bin/sh\nwhile [ ! -e '" << go << "' ]; do sleep 0.01; done\nprintf '%s' \"$1\" > '" << out << "'\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);

  std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // PATH now holds just the scratch folder, so the fake xdg-open is the one found; the second
  // value below has none and brings out the error.
  setenv("PATH", dir.path().c_str(), 1);
  std::string folder = dir / "a folder";
  auto opened = openFolder(folder);
  setenv("PATH", "/nonexistent", 1);
  auto missing = openFolder(folder);
  // Restored before the first ASSERT, which may leave the function and would hand the changed PATH
  // to later tests.
  setenv("PATH", savedPath.c_str(), 1);

  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  // The script cannot have written yet, since the go file does not exist; openFolder therefore
  // returned without waiting for it.
  EXPECT_FALSE(std::filesystem::exists(out));
  std::ofstream(go).put('1');
  std::string got;
  EXPECT_TRUE(waitUntil(
      [&] {
        std::ifstream in(out);
        got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The file can exist before its text is complete, so the read is repeated until the whole
        // path, blank included, has arrived as one argument.
        return got == folder;
      },
      5s))
      << got;
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message().find("executable file not found"), std::string::npos);
}

}  // namespace
}  // namespace vn::platform
