#pragma once
// The process log on disk: one file per local date in <dataDir>/logs/desktop, named
// "YYYY-MM-DD.log". When the folder or file cannot be made the log goes on to the console
// alone, says so once, and tries the file again with every later line.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/append_file.h"
#include "base/log.h"

namespace vn::log {

class DailyLogWriter : public Sink {
 public:
  // Today's local date as "YYYY-MM-DD"; replaceable so tests can cross midnight.
  using DateSource = std::function<std::string()>;
  // Where the one failure notice goes (standard error by default).
  using NoticeWriter = std::function<void(std::string_view)>;

  explicit DailyLogWriter(std::string dir, DateSource today = {}, NoticeWriter notice = {});

  void write(std::string_view bytes) override;
  void close();

  const std::string& dir() const { return dir_; }

 private:
  void openDay(const std::string& day);

  std::mutex mu_;  // the close action may run while a late thread still logs
  std::string dir_;
  std::string day_;
  AppendFile f_;
  bool reported_ = false;
  DateSource today_;
  NoticeWriter notice_;
};

// <dataDir>/logs/desktop
std::string desktopLogDir(const std::string& dataDir);

// Sends the process log to standard error and the daily file, writes the start banner and
// returns the action that closes the open file.
std::function<void()> setupLogFile(const std::string& dataDir);

}  // namespace vn::log
