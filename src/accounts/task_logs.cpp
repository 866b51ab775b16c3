#include "accounts/task_logs.h"

#include <filesystem>
#include <system_error>

#include "base/append_file.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/time.h"

namespace vn::accounts {

void TaskLogs::line(const std::string& id, std::string_view tag, const std::string& message) {
  std::string text = fmt::format("[{}] {} {}", tag, accounts_.labelOf(id), message);
  log::line(text);
  // A full queue drops the line there; the process log above still has it.
  (void)of(id)->Enqueue(std::move(text));
}

std::shared_ptr<pagelog::Log> TaskLogs::of(const std::string& id) {
  std::string label = accounts_.labelOf(id);  // the store is asked before mu_ is taken
  std::lock_guard lk(mu_);
  auto& log = logs_[label];
  if (!log) log = pagelog::Log::Open(dataDir_, label);
  return log;
}

void TaskLogs::saveBrowserOutput(const std::string& id, int pid, const std::string& outcome,
                                 const std::string& output) {
  const std::filesystem::path dir = of(id)->dir();
  const auto now = vn::clock()->now();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string path = (dir / fmt::format("browser-{}.log", localDate(now))).string();
  auto file = AppendFile::open(path);
  if (!file) {
    logf("[Chrome] {} 浏览器输出未能写入账号日志: {}", accounts_.labelOf(id), file.error());
    return;
  }
  const std::string text =
      fmt::format("==== {} 浏览器 PID {} {} ====\n{}\n", formatLocal(now, "%H:%M:%S"), pid, outcome, output);
  if (auto written = file->write(text); !written) {
    logf("[Chrome] {} 浏览器输出未能写入账号日志: {}", accounts_.labelOf(id), written.error());
  }
}

}  // namespace vn::accounts
