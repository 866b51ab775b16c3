#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "base/last_catch.h"
#include "base/os_error.h"
#include "base/strings.h"
#include "platform/child_watcher.h"
#include "platform/linux/process_launcher.h"
#include "platform/linux/process_tree.h"
#include "platform/process_child_state.h"

extern char** environ;

namespace vn::platform {

struct Process::Impl {
  int pid = -1;
  std::mutex mu;        // orders every signal before the reaping
  bool reaped = false;  // once true, pid may name another process: never signal it again
  bool jobBound = false;
  bool jobClosed = false;
  ChildState state;
};

namespace {

Result<std::string> resolveExecutable(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  std::string_view dirs = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  for (const auto& dir : split(dirs, ':')) {
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return failf("exec: {}: executable file not found in $PATH", quote(name));
}

// Everything the child needs, prepared before it starts: until its exec the child shares our
// memory (see spawnChild) and may only make async-signal-safe calls, so it must not allocate
// and must leave every object of ours as it is.
struct ChildPlan {
  const char* path;
  char* const* argv;
  char* const* envp;
  int stdinFd;
  int stdoutFd;
  int stderrFd;
  int execErrorFd;
  bool dieWithProgram;
  pid_t parent;
  sigset_t emptyMask;
};

void writeErrnoAndExit(int fd, int err) {
  ssize_t ignored = write(fd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

[[noreturn]] void runChild(const ChildPlan& plan) {
  if (plan.dieWithProgram) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) writeErrnoAndExit(plan.execErrorFd, errno);
    // The parent may have died before the prctl took effect; no signal would come then.
    if (getppid() != plan.parent) _exit(127);
  }
  setpgid(0, 0);

  // Ignored signals stay ignored across exec, and the launcher thread blocks all of them.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
  }
  sigprocmask(SIG_SETMASK, &plan.emptyMask, nullptr);

  // Lift the sources above 2 first, so that placing one cannot overwrite another.
  int in = fcntl(plan.stdinFd, F_DUPFD_CLOEXEC, 3);
  int out = fcntl(plan.stdoutFd, F_DUPFD_CLOEXEC, 3);
  int err = fcntl(plan.stderrFd, F_DUPFD_CLOEXEC, 3);
  if (in < 0 || out < 0 || err < 0) writeErrnoAndExit(plan.execErrorFd, errno);
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) writeErrnoAndExit(plan.execErrorFd, errno);

  // Every other descriptor closes at exec; the error pipe stays open until exec succeeds.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    struct rlimit rl {};
    int limit = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < 65536 ? static_cast<int>(rl.rlim_cur) : 65536;
    for (int fd = 3; fd < limit; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }

  execve(plan.path, plan.argv, plan.envp);
  writeErrnoAndExit(plan.execErrorFd, errno);
  _exit(127);
}

[[maybe_unused]] int childEntry(void* plan) { runChild(*static_cast<const ChildPlan*>(plan)); }

// Starts the child the way vfork does: it runs in our memory on a stack of its own until its
// exec, and the calling thread waits until then. A fork would copy the page tables and make
// every page of this process copy-on-write, which costs far more than the exec itself with a
// few dozen browsers to start. Only the launcher thread calls this, one child at a time, so
// one stack serves every child. Returns the child's id, or -1 with errno set.
pid_t spawnChild(const ChildPlan& plan) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps per-thread state that a child running on a foreign stack in our
  // memory corrupts; sanitizer builds pay for a real fork instead.
  pid_t pid = fork();
  if (pid == 0) runChild(plan);
  return pid;
#else
  constexpr size_t kStackSize = 256 * 1024;
  static void* stack = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    errno = ENOMEM;
    return -1;
  }
  // The stack grows down on every platform we build for.
  return clone(childEntry, static_cast<char*>(stack) + kStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD,
               const_cast<ChildPlan*>(&plan));
#endif
}

ExitStatus statusFromWait(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) {
    s.code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    s.signal = WTERMSIG(st);
  }
  return s;
}

// The child's state, keeping the rest of impl alive with it.
std::shared_ptr<ChildState> stateOf(const std::shared_ptr<Process::Impl>& impl) { return {impl, &impl->state}; }

// Runs once the child has ended (its pidfd is readable), or on a thread of its own that
// blocks until then on kernels without pidfds.
void reap(const std::shared_ptr<Process::Impl>& impl) {
  // Observe the exit without reaping: the zombie keeps the id (and the process group id)
  // reserved while the job is closed.
  siginfo_t info{};
  int rc;
  do {
    rc = waitid(P_PID, static_cast<id_t>(impl->pid), &info, WEXITED | WNOWAIT);
  } while (rc != 0 && errno == EINTR);
  int waitErr = rc == 0 ? 0 : errno;

  ExitStatus status;
  {
    std::lock_guard lk(impl->mu);
    if (waitErr == 0) {
      if (impl->jobBound && !impl->jobClosed) {
        impl->jobClosed = true;
        linux_impl::killTree(impl->pid);
      }
      int st = 0;
      pid_t got;
      do {
        got = waitpid(impl->pid, &st, 0);
      } while (got < 0 && errno == EINTR);
      if (got == impl->pid) {
        status = statusFromWait(st);
      } else {
        status.waitError = "waitid: " + errnoText(errno);
      }
    } else {
      status.waitError = "waitid: " + errnoText(waitErr);
    }
    impl->reaped = true;
  }
  finishChild(stateOf(impl), std::move(status));
}

Result<void> watchExit(const std::shared_ptr<Process::Impl>& impl) {
  int pidfd = linux_impl::openPidfd(impl->pid);
  if (pidfd >= 0) return ChildWatcher::shared().watchExit(pidfd, [impl] { reap(impl); });
  if (errno != ENOSYS) return failf("pidfd_open: {}", errnoText(errno));
  try {
    std::thread([impl] { guarded("等待进程退出", [&] { reap(impl); }); }).detach();
  } catch (const std::system_error& e) {
    return failf("{}", e.what());
  }
  return {};
}

struct Fds {
  int devNull = -1;
  int stdoutRead = -1;
  int stdoutWrite = -1;
  int stderrRead = -1;
  int stderrWrite = -1;
  int execRead = -1;
  int execWrite = -1;

  void closeChildSide() {
    for (int* fd : {&devNull, &stdoutWrite, &stderrWrite, &execWrite}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
  void closeAll() {
    closeChildSide();
    for (int* fd : {&stdoutRead, &stderrRead, &execRead}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
};

}  // namespace

Result<std::shared_ptr<Process>> Process::start(const SpawnRequest& request) {
  auto path = resolveExecutable(request.executable);
  if (!path) return fail(path.error());

  std::vector<std::string> argStore;
  argStore.reserve(request.args.size() + 1);
  argStore.push_back(request.executable);
  argStore.insert(argStore.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  Fds fds;
  int pipeFds[2];
  auto failSetup = [&](const char* what) {
    int err = errno;
    fds.closeAll();
    return failf("fork/exec {}: {}: {}", *path, what, errnoText(err));
  };
  fds.devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fds.devNull < 0) return failSetup("open /dev/null");
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return failSetup("pipe");
  fds.execRead = pipeFds[0];
  fds.execWrite = pipeFds[1];
  if (request.captureStdout) {
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return failSetup("pipe");
    fds.stdoutRead = pipeFds[0];
    fds.stdoutWrite = pipeFds[1];
  }
  if (request.captureStderr) {
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return failSetup("pipe");
    fds.stderrRead = pipeFds[0];
    fds.stderrWrite = pipeFds[1];
  }

  ChildPlan plan{};
  plan.path = path->c_str();
  plan.argv = argv.data();
  plan.envp = environ;
  plan.stdinFd = fds.devNull;
  plan.stdoutFd = fds.stdoutWrite >= 0 ? fds.stdoutWrite : fds.devNull;
  plan.stderrFd = fds.stderrWrite >= 0 ? fds.stderrWrite : fds.devNull;
  plan.execErrorFd = fds.execWrite;
  plan.dieWithProgram = request.dieWithProgram;
  plan.parent = getpid();
  sigemptyset(&plan.emptyMask);

  pid_t pid = -1;
  int forkErr = 0;
  linux_impl::runOnLauncherThread([&] {
    pid = spawnChild(plan);
    if (pid < 0) {
      forkErr = errno;
      return;
    }
    // Also from this side, so the group exists before anyone may signal it.
    setpgid(pid, pid);
  });
  if (pid < 0) {
    fds.closeAll();
    return failf("fork/exec {}: {}", *path, errnoText(forkErr));
  }
  fds.closeChildSide();

  // The pipe closes on a successful exec; otherwise it carries the child's errno.
  int childErr = 0;
  size_t got = 0;
  while (got < sizeof childErr) {
    ssize_t n = read(fds.execRead, reinterpret_cast<char*>(&childErr) + got, sizeof childErr - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > 0) {
    fds.closeAll();
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (got < sizeof childErr) return failf("fork/exec {}: child setup failed", *path);
    return failf("fork/exec {}: {}", *path, errnoText(childErr));
  }
  close(fds.execRead);
  fds.execRead = -1;

  auto impl = std::make_shared<Impl>();
  impl->pid = pid;
  impl->state.expectStreams((fds.stdoutRead >= 0 ? 1 : 0) + (fds.stderrRead >= 0 ? 1 : 0));
  Result<void> watched;
  for (auto [fd, which] : {std::pair{&fds.stdoutRead, ChildState::Stream::Stdout},
                           std::pair{&fds.stderrRead, ChildState::Stream::Stderr}}) {
    if (*fd < 0 || !watched) continue;
    watched = watchOutput(stateOf(impl), *fd, which);
    *fd = -1;  // the watcher has it now, or has closed it
  }
  if (watched) watched = watchExit(impl);
  if (!watched) {
    // Without a watcher nobody would ever reap the child: end it here.
    fds.closeAll();
    linux_impl::killTree(pid);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return failf("fork/exec {}: {}", *path, watched.error().message());
  }
  auto state = stateOf(impl);
  return std::make_shared<Process>(std::move(impl), std::move(state));
}

int Process::pid() const { return impl_->pid; }

Result<void> Process::bindJob() {
  std::lock_guard lk(impl_->mu);
  impl_->jobBound = true;
  return {};
}

void Process::closeJob() {
  std::lock_guard lk(impl_->mu);
  if (!impl_->jobBound || impl_->jobClosed) return;
  impl_->jobClosed = true;
  if (!impl_->reaped) linux_impl::killTree(impl_->pid);
}

void Process::killTree() {
  std::lock_guard lk(impl_->mu);
  if (!impl_->reaped) linux_impl::killTree(impl_->pid);
}

Result<void> Process::terminate() {
  std::lock_guard lk(impl_->mu);
  // An unreaped child always accepts the signal, even as a zombie.
  if (!impl_->reaped) kill(impl_->pid, SIGKILL);
  return {};
}

}  // namespace vn::platform
