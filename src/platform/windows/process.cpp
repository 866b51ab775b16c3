#include "platform/process.h"

#include <atomic>
#include <mutex>
#include <string>

#include "platform/child_watcher.h"
#include "platform/process_child_state.h"
#include "platform/process_command_line.h"
#include "platform/windows/process_win32.h"

namespace vn::platform {

using win32::BOOL;
using win32::DWORD;
using win32::HANDLE;

struct Process::Impl {
  // Held for the object's whole life: while a handle is open, Windows does not give the
  // process id to another process, so killing by id is always safe.
  HANDLE process = nullptr;
  int pid = 0;
  std::mutex mu;         // guards job
  HANDLE job = nullptr;  // the kill-on-close job; nullptr before binding and once closed
  ChildState state;

  ~Impl() {
    if (job) CloseHandle(job);
    if (process) CloseHandle(process);
  }
};

namespace {

// Handles a child inherits are whatever is inheritable at the moment it is created: two
// starts at once would hand each other's pipe ends to the wrong child.
std::mutex& spawnMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

enum class Folder { System, Windows };

std::wstring folderPath(Folder which) {
  wchar_t buf[512];
  unsigned int n = which == Folder::System ? GetSystemDirectoryW(buf, 512) : GetWindowsDirectoryW(buf, 512);
  if (n == 0 || n >= 512) return {};
  return std::wstring(buf, n);
}

bool isFile(const std::wstring& path) {
  DWORD attr = GetFileAttributesW(path.c_str());
  return attr != win32::kInvalidAttributes && !(attr & win32::kAttributeDirectory);
}

// A bare program name is looked up in the system folders only: a search that includes the
// current directory would run whatever file of that name happens to lie there.
Result<std::wstring> resolveExecutable(const std::string& name) {
  if (name.find_first_of("\\/:") != std::string::npos) return win32::widen(name);
  std::wstring file = win32::widen(name);
  if (file.find(L'.') == std::wstring::npos) file += L".exe";
  std::wstring system = folderPath(Folder::System);
  std::wstring windows = folderPath(Folder::Windows);
  for (const std::wstring& dir : {system, windows, system + L"\\WindowsPowerShell\\v1.0"}) {
    if (dir.empty()) continue;
    std::wstring candidate = dir + L"\\" + file;
    if (isFile(candidate)) return candidate;
  }
  return failf("exec: \"{}\": executable file not found in the system folders", name);
}

// The child's state, keeping the rest of impl alive with it.
std::shared_ptr<ChildState> stateOf(const std::shared_ptr<Process::Impl>& impl) { return {impl, &impl->state}; }

void recordExit(const std::shared_ptr<Process::Impl>& impl) {
  DWORD code = 0;
  ExitStatus status;
  if (GetExitCodeProcess(impl->process, &code)) {
    status.code = static_cast<int>(code);
  } else {
    status.waitError = "wait: " + win32::errorText(GetLastError());
  }
  finishChild(stateOf(impl), std::move(status));
}

// The watcher waits on a handle of its own (it closes what it is given), so the process
// handle that pins the id stays with Impl.
Result<void> watchExit(const std::shared_ptr<Process::Impl>& impl) {
  HANDLE self = GetCurrentProcess();
  HANDLE waitable = nullptr;
  if (!DuplicateHandle(self, impl->process, self, &waitable, win32::kSynchronize, 0, 0)) {
    return failf("DuplicateHandle: {}", win32::errorText(GetLastError()));
  }
  return ChildWatcher::shared().watchExit(waitable, [impl] { recordExit(impl); });
}

// An anonymous pipe cannot be read with overlapped I/O, which the shared watcher needs: our
// end is a uniquely named pipe instance opened for overlapped reads, the child's end an
// ordinary inheritable handle to it.
BOOL createOutputPipe(HANDLE* readEnd, HANDLE* writeEnd, win32::SecurityAttributes* inheritable) {
  static std::atomic<unsigned long> serial{0};
  std::wstring name = L"\\\\.\\pipe\\vn-child-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(serial.fetch_add(1));
  *readEnd = CreateNamedPipeW(name.c_str(), win32::kPipeAccessInbound | win32::kFileFlagOverlapped |
                                                win32::kFileFlagFirstPipeInstance,
                              win32::kPipeTypeByte | win32::kPipeWait | win32::kPipeRejectRemoteClients, 1, 0,
                              64 * 1024, 0, nullptr);
  if (*readEnd == win32::kInvalidHandle) {
    *readEnd = nullptr;
    return 0;
  }
  *writeEnd = CreateFileW(name.c_str(), win32::kGenericWrite, 0, inheritable, win32::kOpenExisting,
                          win32::kAttributeNormal, nullptr);
  if (*writeEnd == win32::kInvalidHandle) {
    *writeEnd = nullptr;
    DWORD err = GetLastError();
    CloseHandle(*readEnd);
    *readEnd = nullptr;
    SetLastError(err);
    return 0;
  }
  return 1;
}

void closeIfOpen(HANDLE& h) {
  if (h) CloseHandle(h);
  h = nullptr;
}

}  // namespace

Result<std::shared_ptr<Process>> Process::start(const SpawnRequest& request) {
  auto application = resolveExecutable(request.executable);
  if (!application) return fail(application.error());
  std::wstring commandLine = win32::widen(joinWindowsCommandLine(request.executable, request.args));

  HANDLE nul = nullptr, outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  win32::ProcessInformation pi{};
  {
    std::lock_guard spawnLock(spawnMutex());
    win32::SecurityAttributes inheritable{sizeof(win32::SecurityAttributes), nullptr, 1};
    auto setupFailed = [&](const char* what) {
      DWORD err = GetLastError();
      for (HANDLE* h : {&nul, &outRead, &outWrite, &errRead, &errWrite}) closeIfOpen(*h);
      return failf("fork/exec {}: {}: {}", request.executable, what, win32::errorText(err));
    };
    nul = CreateFileW(L"NUL", win32::kGenericRead | win32::kGenericWrite, win32::kShareRead | win32::kShareWrite,
                      &inheritable, win32::kOpenExisting, 0, nullptr);
    if (nul == win32::kInvalidHandle) {
      nul = nullptr;
      return setupFailed("open NUL");
    }
    // Only the child's ends are inheritable.
    if (request.captureStdout && !createOutputPipe(&outRead, &outWrite, &inheritable)) return setupFailed("pipe");
    if (request.captureStderr && !createOutputPipe(&errRead, &errWrite, &inheritable)) return setupFailed("pipe");

    win32::StartupInfoW si{};
    si.cb = sizeof si;
    si.dwFlags = win32::kStartfUseStdHandles;
    si.hStdInput = nul;
    si.hStdOutput = outWrite ? outWrite : nul;
    si.hStdError = errWrite ? errWrite : nul;
    DWORD flags = 0;
    if (request.hideWindow) {
      flags |= win32::kCreateNoWindow;
      si.dwFlags |= win32::kStartfUseShowWindow;
      si.wShowWindow = win32::kSwHide;
    }
    BOOL created = CreateProcessW(application->c_str(), commandLine.data(), nullptr, nullptr, 1, flags, nullptr, nullptr,
                                  &si, &pi);
    DWORD err = created ? 0 : GetLastError();
    closeIfOpen(nul);
    closeIfOpen(outWrite);
    closeIfOpen(errWrite);
    if (!created) {
      closeIfOpen(outRead);
      closeIfOpen(errRead);
      return failf("fork/exec {}: {}", request.executable, win32::errorText(err));
    }
  }
  CloseHandle(pi.hThread);

  auto impl = std::make_shared<Impl>();
  impl->process = pi.hProcess;
  impl->pid = static_cast<int>(pi.dwProcessId);
  impl->state.expectStreams((outRead ? 1 : 0) + (errRead ? 1 : 0));
  Result<void> watched;
  for (auto [pipe, which] :
       {std::pair{&outRead, ChildState::Stream::Stdout}, std::pair{&errRead, ChildState::Stream::Stderr}}) {
    if (!*pipe || !watched) continue;
    watched = watchOutput(stateOf(impl), *pipe, which);
    *pipe = nullptr;  // the watcher has it now, or has closed it
  }
  if (watched) watched = watchExit(impl);
  if (!watched) {
    closeIfOpen(outRead);
    closeIfOpen(errRead);
    TerminateProcess(impl->process, 1);
    return failf("fork/exec {}: {}", request.executable, watched.error().message());
  }
  auto state = stateOf(impl);
  return std::make_shared<Process>(std::move(impl), std::move(state));
}

int Process::pid() const { return impl_->pid; }

Result<void> Process::bindJob() {
  std::lock_guard lk(impl_->mu);
  if (impl_->job) return {};
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return failf("CreateJobObject: {}", win32::errorText(GetLastError()));
  win32::JobExtendedLimitInformation info{};
  info.BasicLimitInformation.LimitFlags = win32::kJobObjectLimitKillOnJobClose;
  if (!SetInformationJobObject(job, static_cast<int>(win32::kJobObjectExtendedLimitInformation), &info, sizeof info)) {
    DWORD err = GetLastError();
    CloseHandle(job);
    return failf("SetInformationJobObject: {}", win32::errorText(err));
  }
  HANDLE target = OpenProcess(win32::kProcessTerminate | win32::kProcessSetQuota, 0, static_cast<DWORD>(impl_->pid));
  if (!target) {
    DWORD err = GetLastError();
    CloseHandle(job);
    return failf("OpenProcess: {}", win32::errorText(err));
  }
  BOOL assigned = AssignProcessToJobObject(job, target);
  DWORD err = assigned ? 0 : GetLastError();
  CloseHandle(target);
  if (!assigned) {
    CloseHandle(job);
    return failf("AssignProcessToJobObject: {}", win32::errorText(err));
  }
  // Only this program holds the handle: when it ends for any reason, Windows closes the
  // handle and ends every process in the job.
  impl_->job = job;
  return {};
}

void Process::closeJob() {
  std::lock_guard lk(impl_->mu);
  if (impl_->job) CloseHandle(impl_->job);
  impl_->job = nullptr;
}

void Process::killTree() {
  if (exited()) return;
  auto taskkill = Process::start({.executable = "taskkill",
                                  .args = {"/F", "/T", "/PID", std::to_string(impl_->pid)},
                                  .hideWindow = true});
  // Bounded: the exit of taskkill is seen by the shared child watcher, and should this run
  // on that very thread the wait could never end.
  if (taskkill) (void)(*taskkill)->waitFor(std::chrono::seconds(10));
}

Result<void> Process::terminate() {
  if (TerminateProcess(impl_->process, 1)) return {};
  DWORD err = GetLastError();
  DWORD code = 0;
  if (GetExitCodeProcess(impl_->process, &code) && code != win32::kStillActive) return {};
  if (err == win32::kErrorInvalidParameter || err == win32::kErrorAccessDenied) return {};
  return failf("TerminateProcess: {}", win32::errorText(err));
}

}  // namespace vn::platform
