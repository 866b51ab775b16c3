#include "platform/process_query.h"

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/strings.h"
#include "platform/process.h"
#include "platform/process_command_line.h"
#include "platform/windows/process_win32.h"

namespace vn::platform {

namespace {

std::string fileNameOf(const std::string& path) {
  // C:\bin\a.exe is cut at index 6 and gives a.exe; a path that ends in a separator gives an empty
  // name.
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void runTaskkillTree(int pid) {
  auto taskkill = Process::start(
      {.executable = "taskkill", .args = {"/F", "/T", "/PID", std::to_string(pid)}, .hideWindow = true});
  if (taskkill) (*taskkill)->wait();
}

}  // namespace

Result<std::vector<ProcessEntry>> listProcesses(std::span<const std::string_view> names) {
  std::string script =
      "$ErrorActionPreference='SilentlyContinue';[Console]::OutputEncoding=[Text.Encoding]::UTF8;"
      "Get-CimInstance Win32_Process";
  if (!names.empty()) {
    script += " -Filter \"";
    for (size_t i = 0; i < names.size(); ++i) {
      std::string name(names[i]);
      for (size_t q = name.find('\''); q != std::string::npos; q = name.find('\'', q + 2)) name.insert(q, "'");
      script += (i ? " or Name='" : "Name='") + name + "'";
    }
    script += "\"";
  }
  script += " | Select-Object ProcessId,CommandLine | ConvertTo-Json -Compress";

  auto ps = Process::start({.executable = "powershell",
                            .args = {"-NoProfile", "-NonInteractive", "-Command", script},
                            .captureStdout = true,
                            .hideWindow = true});
  if (!ps) return fail(ps.error());
  ExitStatus status = (*ps)->wait();
  if (!status.success()) return fail(status.describe());

  std::string out(trimSpace((*ps)->stdoutText()));
  std::vector<ProcessEntry> entries;
  if (out.empty()) return entries;
  auto parsed = jsonread::parse(out);
  if (!parsed) return fail("进程列表不是 JSON");
  nlohmann::json rows = std::move(*parsed);
  // One process comes back as a single object, several as an array.
  if (rows.is_object()) rows = nlohmann::json::array({rows});
  if (!rows.is_array()) return fail("进程列表格式不对");
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    ProcessEntry e;
    e.pid = static_cast<int>(jsonread::integerOr(row, "ProcessId", 0, 0, jsonread::kIntMax));
    if (const auto* line = jsonread::member(row, "CommandLine"); line && line->is_string()) {
      e.args = splitWindowsCommandLine(line->get<std::string>());
    }
    if (!e.args.empty()) e.name = fileNameOf(e.args.front());
    entries.push_back(std::move(e));
  }
  return entries;
}

void killProcessTree(int pid) {
  if (pid > 0) runTaskkillTree(pid);
}

bool processAlive(int pid) {
  if (pid <= 0) return false;
  void* h = OpenProcess(win32::kProcessQueryLimitedInformation, 0, static_cast<unsigned long>(pid));
  // Access denied still proves that a process with this id exists.
  if (!h) return GetLastError() == win32::kErrorAccessDenied;
  unsigned long code = 0;
  bool alive = GetExitCodeProcess(h, &code) && code == win32::kStillActive;
  CloseHandle(h);
  return alive;
}

std::string localHostName() {
  wchar_t buf[256];
  // Going in, the room in the buffer; coming out, the characters written without the terminator,
  // which is the length narrow needs.
  unsigned long size = 256;
  if (!GetComputerNameW(buf, &size)) return {};
  return win32::narrow(std::wstring_view(buf, size));
}

}  // namespace vn::platform
