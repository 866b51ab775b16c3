#include "platform/process.h"

#include <mutex>
#include <thread>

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

void readStream(const std::shared_ptr<Process::Impl>& impl, HANDLE pipe, ChildState::Stream which) {
  impl->state.capture(which, [pipe](char* buf, size_t size) -> long {
    DWORD n = 0;
    if (!ReadFile(pipe, buf, static_cast<DWORD>(size), &n, nullptr)) return -1;
    return static_cast<long>(n);
  });
  CloseHandle(pipe);
  impl->state.streamEnded();
}

void watchExit(const std::shared_ptr<Process::Impl>& impl) {
  DWORD code = 0;
  bool waited = WaitForSingleObject(impl->process, win32::kInfinite) == win32::kWaitObject0 &&
                GetExitCodeProcess(impl->process, &code);
  DWORD err = waited ? 0 : GetLastError();
  ExitStatus status;
  if (waited) {
    status.code = static_cast<int>(code);
  } else {
    status.waitError = "wait: " + win32::errorText(err);
  }
  impl->state.finish(std::move(status));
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
    if (request.captureStdout) {
      if (!CreatePipe(&outRead, &outWrite, &inheritable, 0)) return setupFailed("pipe");
      SetHandleInformation(outRead, win32::kHandleFlagInherit, 0);
    }
    if (request.captureStderr) {
      if (!CreatePipe(&errRead, &errWrite, &inheritable, 0)) return setupFailed("pipe");
      SetHandleInformation(errRead, win32::kHandleFlagInherit, 0);
    }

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
  try {
    for (auto [pipe, which] :
         {std::pair{&outRead, ChildState::Stream::Stdout}, std::pair{&errRead, ChildState::Stream::Stderr}}) {
      if (!*pipe) continue;
      std::thread([impl, h = *pipe, which] { readStream(impl, h, which); }).detach();
      *pipe = nullptr;
    }
    std::thread([impl] { watchExit(impl); }).detach();
  } catch (const std::system_error& e) {
    closeIfOpen(outRead);
    closeIfOpen(errRead);
    TerminateProcess(impl->process, 1);
    return failf("fork/exec {}: {}", request.executable, e.what());
  }
  std::shared_ptr<ChildState> state(impl, &impl->state);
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
  if (taskkill) (*taskkill)->wait();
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
