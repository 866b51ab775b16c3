#include "pagelog/log.h"

#include <nlohmann/json.hpp>

#include <system_error>
#include <utility>

#include "base/append_file.h"
#include "base/json_read.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/strings.h"
#include "base/time.h"
#include "cdp/client.h"
#include "pagelog/page_events.h"
#include "pagelog/writer.h"

namespace vn::pagelog {

namespace {

// A duel army record as one line of the JSON-lines file. The page's own text stays as it is
// unless it would break the line: a record written over several lines is written compactly,
// anything else that is no JSON gets its line breaks escaped.
std::string oneLineRecord(std::string_view record) {
  std::string escaped = escapeLineControls(record);
  if (escaped.size() == record.size()) return escaped;
  auto parsed = jsonread::parse<nlohmann::ordered_json>(record);
  if (!parsed) return escaped;
  return parsed->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

bool isPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // A NUL would end the path early wherever it is read as a C string.
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

std::shared_ptr<Log> Log::Open(const std::filesystem::path& dataDir, std::string id, Options options) {
  return std::shared_ptr<Log>(new Log(dataDir, std::move(id), std::move(options)));
}

Log::Log(const std::filesystem::path& dataDir, std::string id, Options options)
    : QueuedLines(kQueueCapacity),
      id_(std::move(id)),
      dir_(dataDir / "logs" / id_),
      clock_(options.clock ? std::move(options.clock) : vn::clock()),
      append_(options.append ? std::move(options.append) : Appender(appendToFile)) {}

// Lines are never thrown away on the way out.
Log::~Log() { drain(); }

void Log::Attach(cdp::Client& client) {
  Enqueue(std::string(kResumeLine));
  if (auto r = client.SendTimeout("Runtime.addBinding", {{"name", kBindingName}}); !r) {
    logf("[任务日志] {} 注册日志 binding 失败: {}（退回 console 通道）", id_, r.error());
  }
  // Held weakly, so the client's handlers don't keep the log alive; events that arrive after it is
  // gone are dropped.
  std::weak_ptr<Log> self = weak_from_this();
  auto subscribe = [&](std::string_view method, std::string (*parse)(std::string_view)) {
    client.On(method, [self, parse](std::string_view params) {
      auto log = self.lock();
      if (!log) return;
      if (std::string line = parse(params); !line.empty()) log->Enqueue(std::move(line));
    });
  };
  subscribe("Runtime.bindingCalled", parseBindingEvent);
  subscribe("Runtime.consoleAPICalled", parseConsoleEvent);
}

void Log::write(const std::string& line) {
  const auto now = clock_->now();
  std::filesystem::path file;
  std::string text;
  // Every line is the page's or carries outside text; one queued line is one line in the file.
  if (startsWith(line, kDuelArmyPrefix)) {
    file = dir_ / kDuelArmyFile;
    text = oneLineRecord(std::string_view(line).substr(kDuelArmyPrefix.size()));
  } else {
    file = dir_ / (localDate(now) + ".log");
    text = formatLocal(now, "%Y/%m/%d %H:%M:%S") + " " + escapeLineControls(line);
  }
  text.push_back('\n');

  Result<void> written = isPlainName(id_) ? append_(file, text)
                                          : fail(pathError("open", dir_.string(), EINVAL));
  if (!written && lastWriteOk_) {
    logf("[任务日志] {} 打开 {} 失败: {}（该账号任务日志暂停）", id_, dir_.string(), written.error());
  }
  lastWriteOk_ = written.has_value();
}

}  // namespace vn::pagelog
