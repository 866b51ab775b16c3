/*
 * Runs a browser as a child process and makes sure its whole process tree ends. launch creates a
 * temporary directory for profile and log, forks, then polls the port file until the address
 * appears, the child exits or the time runs out. The object owns the directory from the start and
 * the process id once fork succeeds, so a failed launch cleans up through the destructor, which
 * calls kill before deleting the files.
 */
#include "support/chromium/chromium_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "base/strings.h"

namespace vn::testsupport {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error. The callers count on it: a
// process may vanish while /proc is read, and the port file does not exist at first.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every process below root, found through the parent ids in /proc.
std::vector<pid_t> descendantsOf(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = readFile(entry.path() / "stat");
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so parse after the last ')'.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state;
    pid_t ppid = 0;
    // For "42 (a) b) S 7 ..." the text after the last parenthesis gives state S and parent 7, so
    // 42 is filed under 7.
    if (rest >> state >> ppid) children.emplace(ppid, std::stoi(name));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> todo{root};
  // Walks down from root, which is not itself part of the result; kill signals it separately.
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    auto [from, to] = children.equal_range(p);
    for (auto it = from; it != to; ++it) {
      found.push_back(it->second);
      todo.push_back(it->second);
    }
  }
  return found;
}

}  // namespace

Result<std::unique_ptr<ChromiumProcess>> ChromiumProcess::launch(const ChromiumOptions& options) {
  std::string tmpl = (fs::temp_directory_path() / "vn-chromium-XXXXXX").string();
  // mkdtemp writes the real name over the X characters, so tmpl is the created directory from here
  // on.
  if (!mkdtemp(tmpl.data())) return failf("mkdtemp: {}", std::strerror(errno));
  std::unique_ptr<ChromiumProcess> browser(new ChromiumProcess());
  browser->profileDir_ = fs::path(tmpl) / "profile";
  browser->logFile_ = fs::path(tmpl) / "output.log";
  fs::create_directories(browser->profileDir_);

  std::string executable = options.executable;
  // A non-empty variable wins even over an executable the caller has set.
  if (const char* env = std::getenv("VN_TEST_CHROMIUM"); env && *env) executable = env;
  std::vector<std::string> args = {
      executable,
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-quic",
      "--disable-dev-shm-usage",
      "--remote-debugging-port=0",
      "--user-data-dir=" + browser->profileDir_.string(),
  };
  if (options.headless) args.push_back("--headless=new");
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  args.push_back(options.startURL);
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until execv. The array
  // is built before fork because allocating memory in the child is not async-signal-safe.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string log = browser->logFile_.string();

  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return failf("fork: {}", std::strerror(errno));
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal will come; the changed parent
    // id reveals this and the child exits.
    if (getppid() != parent) _exit(127);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (in >= 0) dup2(in, 0);
    execv(argv[0], argv.data());
    _exit(127);
  }
  setpgid(pid, pid);  // also from here, so kill() works even before the child got to it
  browser->pid_ = pid;

  const fs::path portFile = browser->profileDir_ / "DevToolsActivePort";
  const auto deadline = std::chrono::steady_clock::now() + options.startTimeout;
  for (;;) {
    // Written whole once the port is listening: "<port>\n/devtools/browser/<id>".
    std::string content = readFile(portFile);
    auto lines = split(content, '\n');
    if (lines.size() >= 2 && !lines[0].empty() && startsWith(lines[1], "/devtools/browser/")) {
      browser->port_ = std::stoi(lines[0]);
      browser->browserURL_ = "ws://127.0.0.1:" + lines[0] + lines[1];
      return browser;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // waitpid has reaped the child, so its id may be reused; -1 keeps the destructor from
      // signalling another process.
      browser->pid_ = -1;
      return failf("chromium exited during start-up (status {}): {}", status,
                   cutBytes(browser->output(), 2000));
    }
    if (std::chrono::steady_clock::now() > deadline)
      return failf("chromium did not open its debugging port: {}", cutBytes(browser->output(), 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ChromiumProcess::~ChromiumProcess() {
  kill();
  std::error_code ec;
  // The parent of the profile is the mkdtemp directory, so the log goes too. With ec, a failed
  // removal does not throw out of the destructor.
  if (!profileDir_.empty()) fs::remove_all(profileDir_.parent_path(), ec);
}

std::string ChromiumProcess::output() const { return readFile(logFile_); }

void ChromiumProcess::kill() {
  if (pid_ <= 0) return;
  // Helpers may have left the process group; take them by parentage as well.
  std::vector<pid_t> tree = descendantsOf(pid_);
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  // The list was taken before the first signal, because children of a dead browser get a new
  // parent and could no longer be found from pid_.
  for (pid_t p : tree) ::kill(p, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace vn::testsupport
