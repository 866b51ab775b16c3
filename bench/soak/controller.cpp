#include "bench/soak/controller.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vn::bench::soak {

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

long fieldKiB(const std::string& text, std::string_view field) {
  long sum = 0;
  for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + 1))
    sum += std::atol(text.c_str() + at + field.size());
  return sum;
}

}  // namespace

Usage usageOf(pid_t pid) {
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  Usage u;
  const std::string status = readAll(proc / "status");
  if (status.empty()) return u;
  u.rssKiB = fieldKiB(status, "VmRSS:");
  u.threads = fieldKiB(status, "Threads:");
  const std::string rollup = readAll(proc / "smaps_rollup");
  u.privateKiB = fieldKiB(rollup, "Private_Clean:") + fieldKiB(rollup, "Private_Dirty:");
  std::error_code ec;
  for (auto it = fs::directory_iterator(proc / "fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    ++u.openFiles;
  return u;
}

Result<void> Controller::launch() {
  app::e2e::removeInstanceLeftovers(dataDir_);
  auto launched = app::e2e::Desktop::launch(dataDir_, "", env_);
  if (!launched) return fail(launched.error());
  desktop_ = std::move(*launched);
  return {};
}

void Controller::kill() {
  if (!desktop_) return;
  ::kill(desktop_->program().pid(), SIGKILL);
  (void)desktop_->program()->waitFor(std::chrono::seconds(30));
  desktop_.reset();
}

void Controller::close() {
  if (!desktop_) return;
  (void)call("window.vnApp.StopAll()");
  desktop_.reset();  // the process tree goes with it
  app::e2e::removeInstanceLeftovers(dataDir_);
}

Result<nlohmann::json> Controller::call(const std::string& expression) {
  if (!desktop_) return fail("程序未运行");
  auto value = desktop_->page().eval(expression);
  if (!value) return fail(value.error());
  return nlohmann::json::parse(value->dump(), nullptr, false);
}

std::vector<pid_t> browserProcesses(const std::string& dataDir, const std::string& profileDir) {
  const std::string marker = "--user-data-dir=" + dataDir + "/";
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = readAll(entry.path() / "cmdline");
    if (cmdline.find(marker) == std::string::npos || cmdline.find("--type=") != std::string::npos) continue;
    if (!profileDir.empty()) {
      const size_t at = cmdline.find(marker);
      const std::string arg = cmdline.substr(at, cmdline.find('\0', at) - at);
      if (!arg.ends_with("/" + profileDir)) continue;
    }
    out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

}  // namespace vn::bench::soak
