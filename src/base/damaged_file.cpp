#include "base/damaged_file.h"

#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "base/time.h"

namespace vn {
namespace {

namespace fs = std::filesystem;

// The dated name; a second copy within the same second gets a number instead of replacing the first.
std::string freeCopyName(const std::string& path, std::chrono::system_clock::time_point now) {
  const std::string base = path + ".unreadable-" + formatLocal(now, "%Y%m%d-%H%M%S");
  std::error_code ec;
  std::string name = base;
  for (int n = 2; fs::exists(name, ec) && n < 1000; ++n) name = base + "-" + std::to_string(n);
  return name;
}

}  // namespace

KeptAside keepAside(const DamagedFile& file, std::chrono::system_clock::time_point now) {
  KeptAside out;
  const std::string copy = freeCopyName(file.path, now);
  std::error_code ec;
  if (file.by == KeepAsideBy::copy) {
    fs::copy_file(file.path, copy, fs::copy_options::none, ec);
  } else {
    fs::rename(file.path, copy, ec);
  }
  std::string message = file.problem;
  if (ec) {
    logf("{} 无法另存无法读取的{} {}: {}", file.logTag, file.what, copy, ec.message());
    message += fmt::format("；另存副本失败（{}），下次保存会覆盖原文件", ec.message());
  } else {
    logf("{} 无法读取的{}已另存为 {}", file.logTag, file.what, copy);
    out.copyPath = copy;
    message += fmt::format("；原文件已另存为 {}", copy);
  }
  if (!file.fallback.empty()) message += "，" + file.fallback;
  out.notice = Notice{file.noticeKind, std::move(message)};
  return out;
}

}  // namespace vn
