/*
 * Cleans one folder of leftover temporary files. Each entry's name is tested against the patterns
 * first, and only a match has its file type looked up and is then deleted. A file that cannot be
 * deleted is recorded and the loop goes on.
 */
#include "base/stale_temp_files.h"

#include <filesystem>
#include <system_error>

#include "base/strings.h"

namespace vn {

namespace fs = std::filesystem;

namespace {

// The most digits std::to_string() gives for a 32-bit number.
constexpr size_t kMaxDigits = 10;

bool allDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool isAtomicWriteTempName(std::string_view name, std::string_view tempPattern) {
  auto star = tempPattern.rfind('*');
  if (star == std::string_view::npos) return name == tempPattern;
  std::string_view prefix = tempPattern.substr(0, star);
  std::string_view suffix = tempPattern.substr(star + 1);
  // The extra 1 demands at least one digit and keeps prefix and suffix from overlapping: for
  // "a-*.tmp", "a-7.tmp" passes and "a-.tmp" does not.
  if (name.size() < prefix.size() + suffix.size() + 1 || !startsWith(name, prefix) || !endsWith(name, suffix)) return false;
  std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return digits.size() <= kMaxDigits && allDigits(digits);
}

Result<StaleTempRemoval> removeStaleTempFiles(const std::string& dir, const std::vector<std::string>& tempPatterns) {
  StaleTempRemoval out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec == std::errc::no_such_file_or_directory) return out;
  if (ec) return failf("列出目录 {} 失败: {}", dir, ec.message());
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    std::string name = path.filename().string();
    bool matches = false;
    for (const auto& pattern : tempPatterns) matches = matches || isAtomicWriteTempName(name, pattern);
    if (!matches) continue;
    std::error_code statErr;
    // symlink_status() looks at the link itself, so a link to a regular file is skipped.
    if (!fs::is_regular_file(it->symlink_status(statErr))) continue;
    std::error_code removeErr;
    if (fs::remove(path, removeErr)) {
      // When remove() returns false without an error the file was already gone, and it enters
      // neither list.
      out.removed.push_back(std::move(name));
    } else if (removeErr) {
      out.failures.push_back(Error(fmt::format("删除 {} 失败: {}", path.string(), removeErr.message())));
    }
  }
  // A listing that breaks off midway still returns what was removed so far.
  if (ec) out.failures.push_back(Error(fmt::format("列出目录 {} 失败: {}", dir, ec.message())));
  return out;
}

}  // namespace vn
