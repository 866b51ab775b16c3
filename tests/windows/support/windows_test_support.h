#pragma once
// What the Windows tests share: the host program that plays other processes
// (windows_test_host.cpp), waiting for a condition, and process handles that close themselves.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <memory>
#include <string>
#include <thread>

#include "platform/process.h"

namespace vn::wintest {

inline std::string hostProgram() { return VN_WINDOWS_TEST_HOST; }

// Generous: Wine on a loaded machine may take seconds to start a process.
inline constexpr auto kPatience = std::chrono::seconds(60);

template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = kPatience) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The number a host wrote into a file, once the file is there.
inline std::optional<unsigned long long> numberInFile(const std::string& path) {
  std::optional<unsigned long long> value;
  waitUntil([&] {
    std::ifstream in(path);
    unsigned long long v = 0;
    if (in >> v) value = v;
    return value.has_value();
  });
  return value;
}

// The host program in place of one of the system's tools (the path under the system folder,
// e.g. "taskkill.exe") for as long as this lives; tests that use one hold the ctest resource
// lock "wine-system-tools". A run that died in the middle left its stand-in and the kept original.
class SystemToolStandIn {
 public:
  explicit SystemToolStandIn(const std::wstring& underSystemFolder) {
    wchar_t buf[MAX_PATH];
    UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    real_ = std::filesystem::path(std::wstring(buf, n)) / underSystemFolder;
    kept_ = real_.wstring() + L".vn-kept";
    if (!std::filesystem::exists(kept_)) std::filesystem::rename(real_, kept_);
    std::filesystem::copy_file(hostProgram(), real_, std::filesystem::copy_options::overwrite_existing);
  }
  ~SystemToolStandIn() {
    std::error_code ec;
    std::filesystem::remove(real_, ec);
    std::filesystem::rename(kept_, real_, ec);
  }
  SystemToolStandIn(const SystemToolStandIn&) = delete;
  SystemToolStandIn& operator=(const SystemToolStandIn&) = delete;

 private:
  std::filesystem::path real_, kept_;
};

// A top-level window of the browsers' class shown by the host program ("window" for a main
// window, "popup" for a pop-up), with the handle the host wrote once it was shown.
struct ShownWindow {
  std::shared_ptr<platform::Process> host;
  HWND hwnd = nullptr;
};

inline ShownWindow showWindow(const std::string& handleFile, const char* role) {
  auto host = platform::Process::start({.executable = hostProgram(), .args = {role, handleFile}});
  if (!host) return {};
  auto handle = numberInFile(handleFile);
  return {*host, handle ? reinterpret_cast<HWND>(static_cast<uintptr_t>(*handle)) : nullptr};
}

class ProcessHandle {
 public:
  explicit ProcessHandle(unsigned long pid)
      : handle_(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {}
  ~ProcessHandle() {
    if (handle_) CloseHandle(handle_);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  bool valid() const { return handle_ != nullptr; }
  // Signalled: the process has ended.
  bool endsWithin(std::chrono::milliseconds timeout) const {
    return WaitForSingleObject(handle_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
  }
  bool running() const { return WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }
  void kill() const { TerminateProcess(handle_, 1); }

 private:
  HANDLE handle_;
};

}  // namespace vn::wintest
