// One small Windows program that plays the processes the Windows tests need, chosen by its
// first argument. Started without arguments it plays an installer: it records how it was
// started in "<its own path>.started" and quits. Started the way the process listing starts
// PowerShell, it plays PowerShell (see below).
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "platform/process.h"

namespace {

std::string narrow(const std::wstring& wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string ownPath() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return narrow(std::wstring(buf, n));
}

[[noreturn]] void idle() {
  // Bounded, so that a test that dies leaves nothing running for long.
  Sleep(10 * 60 * 1000);
  std::exit(0);
}

// Starts this program again as "sleep" and writes the child's process id to pidFile.
int startChild(const std::string& pidFile, bool bound) {
  auto child = vn::platform::Process::start(
      {.executable = ownPath(), .args = {"sleep"}, .dieWithProgram = bound, .hideWindow = true});
  if (!child) return 2;
  if (bound && !(*child)->bindJob()) return 3;
  if (!vn::writeFileAtomic(pidFile, std::to_string((*child)->pid()))) return 4;
  idle();
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, w, l);
}

// A top-level window of the browsers' class, a main window or a pop-up.
int showWindow(const std::string& readyFile, bool popup) {
  WNDCLASSW cls{};
  cls.lpfnWndProc = windowProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"Chrome_WidgetWin_1";
  if (!RegisterClassW(&cls)) return 2;
  DWORD style = popup ? (WS_POPUP | WS_CAPTION) : WS_OVERLAPPEDWINDOW;
  HWND hwnd = CreateWindowExW(0, cls.lpszClassName, L"vn test window", style, 50, 60, 400, 300, nullptr, nullptr,
                              cls.hInstance, nullptr);
  if (!hwnd) return 3;
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  if (!vn::writeFileAtomic(readyFile, std::to_string(reinterpret_cast<uintptr_t>(hwnd)))) return 4;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

std::string fileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// PowerShell as the tests record it: the command line goes to $VN_FAKE_POWERSHELL_RECORD, the
// output is the bytes of $VN_FAKE_POWERSHELL_OUTPUT, the exit code $VN_FAKE_POWERSHELL_EXIT.
int playPowerShell() {
  const char* record = std::getenv("VN_FAKE_POWERSHELL_RECORD");
  const char* output = std::getenv("VN_FAKE_POWERSHELL_OUTPUT");
  const char* code = std::getenv("VN_FAKE_POWERSHELL_EXIT");
  if (record) std::ofstream(record, std::ios::binary) << narrow(GetCommandLineW());
  if (output) {
    std::string bytes = fileText(output);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }
  return code ? std::atoi(code) : 0;
}

// The arguments as given, in UTF-8 (main's are in the ANSI code page).
std::vector<std::string> wideArgs() {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(narrow(wide[i]));
  LocalFree(wide);
  return out;
}

// Children first, each found in one reading of the process list taken before anything ends.
void terminateTree(DWORD pid, const std::vector<PROCESSENTRY32W>& processes) {
  for (const auto& entry : processes) {
    if (entry.th32ParentProcessID == pid && entry.th32ProcessID != pid) terminateTree(entry.th32ProcessID, processes);
  }
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
    TerminateProcess(h, 1);
    CloseHandle(h);
  }
}

// "taskkill /F /T /PID <pid>" as Windows' own does it (Wine's knows no /T): the process and
// all of its descendants end. The command line goes to $VN_FAKE_TASKKILL_RECORD when set.
int playTaskkill(const std::vector<std::string>& args) {
  if (const char* record = std::getenv("VN_FAKE_TASKKILL_RECORD"))
    std::ofstream(record, std::ios::binary | std::ios::app) << narrow(GetCommandLineW()) << "\n";
  if (args.size() != 5 || args[1] != "/F" || args[2] != "/T" || args[3] != "/PID") return 1;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 1;
  std::vector<PROCESSENTRY32W> processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    processes.push_back(entry);
  CloseHandle(snapshot);
  terminateTree(static_cast<DWORD>(std::stoul(args[4])), processes);
  return 0;
}

int playInstaller() {
  std::ofstream(ownPath() + ".started", std::ios::binary) << narrow(GetCommandLineW());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return playInstaller();
  std::string role = argv[1];
  if (role == "-NoProfile") return playPowerShell();
  if (role == "/F") return playTaskkill(wideArgs());
  if (role == "sleep") idle();
  if (role == "exit" && argc == 3) return std::atoi(argv[2]);
  if (role == "echo" && argc == 3) {
    std::string text = wideArgs()[2];
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (role == "bound-child" && argc == 3) return startChild(argv[2], true);
  if (role == "plain-child" && argc == 3) return startChild(argv[2], false);
  if (role == "window" && argc == 3) return showWindow(argv[2], false);
  if (role == "popup" && argc == 3) return showWindow(argv[2], true);
  return 64;
}
