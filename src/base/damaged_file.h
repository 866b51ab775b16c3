#pragma once
// A file of the data directory that exists but cannot be used (not JSON, wrong shape, a value
// of the wrong type). The program goes on without it, but it must neither lose the user's data
// silently nor trip over the same bytes at every start: the file is kept aside under a dated
// name the user can restore from, the step is logged, and a notice tells the user what was
// wrong, where the bytes went and what the program does instead.
#include <chrono>
#include <string>

#include "base/notice.h"

namespace vn {

// Notice::kind of a damaged data file (settings.json keeps its own).
inline constexpr const char* kDataFileDamagedNotice = "data-file-damaged";

enum class KeepAsideBy {
  // The file is gone from its place: the next read finds none and the next write starts anew.
  rename,
  // The file stays until a save replaces it.
  copy,
};

struct DamagedFile {
  std::string path;      // the file that cannot be used
  std::string what;      // how the log and the user name it: "设置文件", "登录用户记录 user.json"
  std::string logTag;    // "[设置]", "[授权]"
  std::string problem;   // the notice's first words, with the reason: "设置文件无法解析: …"
  std::string fallback;  // what the program does without it: "各账号设置暂用默认值"
  std::string noticeKind = kDataFileDamagedNotice;
  KeepAsideBy by = KeepAsideBy::rename;
};

struct KeptAside {
  std::string copyPath;  // where the bytes are now: "<path>.unreadable-YYYYmmdd-HHMMSS"; empty when keeping failed
  Notice notice;
};

// Keeps the file aside (never over an earlier copy), logs where it went and returns the notice
// for the user. Never throws; a failure to keep it is logged and said in the notice.
KeptAside keepAside(const DamagedFile& file, std::chrono::system_clock::time_point now);

}  // namespace vn
