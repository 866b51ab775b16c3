#include "cloud/signin_files.h"

#include <filesystem>

#include "base/atomic_file.h"
#include "base/json_read.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/time.h"

namespace vn::cloud {

using nlohmann::json;

Result<std::optional<json>> SignInFiles::readPlain(const std::string& name) const {
  auto bytes = readFile(pathOf(name));
  if (!bytes) {
    if (bytes.error().is(errNotExist())) return std::nullopt;
    return fail(bytes.error());
  }
  if (trimSpace(*bytes).empty()) return std::nullopt;
  auto j = jsonread::parse(*bytes);
  if (!j || !j->is_object()) return failf("{} 格式错误", name);
  return j;
}

Result<std::optional<json>> SignInFiles::read(const std::string& name) const {
  auto j = readPlain(name);
  if (!j || !*j) return j;
  auto v = (**j).find("v");
  if (v != (**j).end() && jsonread::integerIn(*v) == kSignInFileVersion) return j;
  if (auto r = clear(name); !r) {
    logf("[授权] 清理旧版本地文件 {} 失败: {}", name, r.error());
  } else {
    logf("[授权] 旧版本地文件已作废: {}", name);
  }
  return std::nullopt;
}

std::vector<std::string> signInTempPatterns() {
  std::vector<std::string> out;
  // The pattern must stay the same as tempPattern in writePlain, for example
  // "cloudseen.json-*.tmp".
  for (const char* name : {kSessionFile, kLoginFile, kLastFile, kUserFile, kAppFile, kAccSyncFile, "cloudseen.json"}) {
    out.push_back(std::string(name) + "-*.tmp");
  }
  return out;
}

Result<void> SignInFiles::writePlain(const std::string& name, const nlohmann::ordered_json& content) const {
  AtomicWriteOptions options;
  options.mode = 0600;
  options.tempPattern = name + "-*.tmp";
  return writeFileAtomic(pathOf(name), content.dump(2) + "\n", options);
}

Result<void> SignInFiles::write(const std::string& name, nlohmann::ordered_json content) const {
  // Put in first, so it leads the file; a "v" in the caller's content is skipped below and cannot
  // override it.
  nlohmann::ordered_json versioned{{"v", kSignInFileVersion}};
  for (auto& [k, v] : content.items())
    if (k != "v") versioned[k] = std::move(v);
  content = std::move(versioned);
  return writePlain(name, content);
}

Result<void> SignInFiles::clear(const std::string& name) const {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so clearing twice succeeds.
  std::filesystem::remove(pathOf(name), ec);
  if (ec) return failf("remove {}: {}", pathOf(name), ec.message());
  return {};
}

std::string rfc3339Local(std::chrono::system_clock::time_point t) {
  std::string text = formatLocal(t, "%Y-%m-%dT%H:%M:%S%z");
  // The guard keeps size() - 2 from wrapping on a short text. In a text of 24 characters the colon
  // goes in at index 22, between the offset's hours and minutes.
  if (text.size() >= 5) text.insert(text.size() - 2, ":");  // +0800 → +08:00
  return text;
}

}  // namespace vn::cloud
