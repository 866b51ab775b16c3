#pragma once
// One account's task log: lines from the account's page and the program's own lines about the
// account, appended to a file per local day under <data dir>/logs/<label>/; duel army records
// go to duel-army.jsonl there instead. Producers never wait: lines go into a bounded queue per
// log that the one writer thread of all logs (pagelog/writer.h) drains, opening and closing the
// file for every line so the files can be moved or read at any time.
#include <fmt/format.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/append_file.h"
#include "base/clock.h"
#include "base/error.h"
#include "pagelog/queued_lines.h"

namespace vn::cdp {
class Client;
}

namespace vn::pagelog {

inline constexpr std::string_view kDuelArmyFile = "duel-army.jsonl";
inline constexpr std::string_view kResumeLine = "===== 页面引擎日志从这里接续 =====";

class Log final : public std::enable_shared_from_this<Log>, public QueuedLines<std::string> {
 public:
  static constexpr size_t kQueueCapacity = 1024;

  // Appends text to a file, creating the file and its folder when missing.
  using Appender = std::function<Result<void>(const std::filesystem::path& file, std::string_view text)>;

  struct Options {
    std::shared_ptr<TimeSource> clock;  // decides the day file and time stamp; default vn::clock()
    Appender append;                    // default: vn::appendToFile
  };

  // Makes the log of one account label.
  static std::shared_ptr<Log> Open(const std::filesystem::path& dataDir, std::string id, Options options = {});
  // Waits until the lines still queued are written.
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Formats one line and queues it; see Enqueue.
  template <class... A>
  bool Printf(fmt::format_string<A...> format, A&&... args) {
    return Enqueue(fmt::format(format, std::forward<A>(args)...));
  }
  // Queues one line without waiting. False when the queue is full and the line was dropped.
  bool Enqueue(std::string line) { return push(std::move(line)); }

  // Connects the log to an account's DevTools client: queues the resumption line, registers
  // the task-log binding (on failure the console channel still works) and takes task lines
  // from both channels. Waits for the browser's answer to the registration (at most
  // cdp::Client::kSendTimeout).
  void Attach(cdp::Client& client);

  const std::string& id() const { return id_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  Log(const std::filesystem::path& dataDir, std::string id, Options options);
  void write(const std::string& line) override;

  const std::string id_;
  const std::filesystem::path dir_;
  const std::shared_ptr<TimeSource> clock_;
  const Appender append_;

  bool lastWriteOk_ = true;  // writer thread only
};

// An account label names a folder under logs/; anything that could reach outside it
// (separators, "..", a drive) is refused rather than followed.
bool isPlainName(std::string_view name);

}  // namespace vn::pagelog
