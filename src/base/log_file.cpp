/*
 * Appends each log line to a file chosen by the local date. write() asks the date source on each
 * call and lets openDay() swap files when none is open or the date has moved on. setupLogFile()
 * installs the writer beside standard error before it writes the banner, so the banner reaches
 * both.
 */
#include "base/log_file.h"

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/time.h"

#ifdef _WIN32
#include <process.h>
#define VN_GETPID _getpid
#else
#include <unistd.h>
#define VN_GETPID getpid
#endif

namespace vn::log {

DailyLogWriter::DailyLogWriter(std::string dir, DateSource today, NoticeWriter notice)
    : dir_(std::move(dir)), today_(std::move(today)), notice_(std::move(notice)) {
  if (!today_) today_ = [] { return localDate(); };
  if (!notice_) notice_ = [](std::string_view text) { stderrSink()->write(text); };
}

void DailyLogWriter::write(std::string_view bytes) {
  std::lock_guard lk(mu_);
  std::string today = today_();
  if (!f_.isOpen() || day_ != today) openDay(today);
  if (f_.isOpen()) (void)f_.write(bytes);
}

void DailyLogWriter::openDay(const std::string& day) {
  f_.close();
  day_.clear();
  auto opened = [&]() -> Result<AppendFile> {
    if (auto r = makeDirs(dir_, 0755); !r) return fail(r.error());
    return AppendFile::open(dir_ + "/" + day + ".log", 0644);
  }();
  if (!opened) {
    // The notice takes its own route because logging from here would come back into write() while
    // mu_ is held.
    if (!reported_) {
      reported_ = true;
      notice_(fmt::format("[vn-desktop] 日志落盘失败，本次只写控制台: {}\n", opened.error()));
    }
    return;
  }
  f_ = std::move(*opened);
  day_ = day;
}

void DailyLogWriter::close() {
  std::lock_guard lk(mu_);
  // day_ is kept, but the next write() sees a closed file and opens it again.
  f_.close();
}

std::string desktopLogDir(const std::string& dataDir) { return dataDir + "/logs/desktop"; }

std::function<void()> setupLogFile(const std::string& dataDir) {
  auto writer = std::make_shared<DailyLogWriter>(desktopLogDir(dataDir));
  setSinks({stderrSink(), writer});
  raw(fmt::format("===== vn-desktop 启动 {} (pid {}) =====\n", localDateTime(), static_cast<long>(VN_GETPID())));
  // The action shares ownership of the writer, so it stays valid after the sinks are replaced.
  return [writer] { writer->close(); };
}

}  // namespace vn::log
