#include "cloudsync/tombstones.h"

#include "base/log.h"

namespace vn::cloudsync {
namespace {

constexpr const char* kSeenFile = "cloudseen.json";

// The non-empty strings of a list in a JSON file, or none.
std::set<std::string> readList(const cloud::SignInFiles& files, const char* name, const char* key, bool logBroken) {
  std::set<std::string> out;
  auto j = files.readPlain(name);
  if (!j) {
    if (logBroken) logf("[同步] 读删除墓碑失败（按空处理）: {}", j.error());
    return out;
  }
  if (!*j) return out;
  auto it = (**j).find(key);
  if (it == (**j).end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string() && !v.get<std::string>().empty()) out.insert(v.get<std::string>());
  return out;
}

Result<void> writeList(const cloud::SignInFiles& files, const char* name, const char* key,
                       const std::set<std::string>& uids) {
  if (uids.empty()) return files.clear(name);
  nlohmann::ordered_json j{{"v", 1}, {key, std::vector<std::string>(uids.begin(), uids.end())}};
  return files.writePlain(name, j);
}

}  // namespace

Tombstones::Tombstones(std::string desktopDir) : files_(std::move(desktopDir)) {}

void Tombstones::load() {
  std::set<std::string> uids = readList(files_, cloud::kAccSyncFile, "pending_deletes", true);
  std::lock_guard lk(mu_);
  uids_ = std::move(uids);
  if (!uids_.empty()) logf("[同步] 有 {} 个账号待云端删除（下轮同步先补删）", uids_.size());
}

bool Tombstones::add(const std::string& uid) {
  if (uid.empty()) return false;
  std::lock_guard lk(mu_);
  if (!uids_.insert(uid).second) return false;
  writeLocked();
  return true;
}

void Tombstones::clear(const std::string& uid) {
  std::lock_guard lk(mu_);
  if (uids_.erase(uid) > 0) writeLocked();
}

bool Tombstones::contains(const std::string& uid) const {
  std::lock_guard lk(mu_);
  return uids_.contains(uid);
}

std::vector<std::string> Tombstones::list() const {
  std::lock_guard lk(mu_);
  return {uids_.begin(), uids_.end()};
}

// The file and the set change together, so mu_ is held across this small write.
void Tombstones::writeLocked() {
  if (auto r = writeList(files_, cloud::kAccSyncFile, "pending_deletes", uids_); !r) {
    if (uids_.empty()) {
      logf("[同步] 清墓碑文件失败: {}", r.error());
    } else {
      logf("[同步] 写墓碑失败: {}", r.error());
    }
  }
}

SeenInCloud::SeenInCloud(std::string desktopDir) : files_(std::move(desktopDir)) {}

void SeenInCloud::load() {
  std::set<std::string> uids = readList(files_, kSeenFile, "uids", false);
  std::lock_guard lk(mu_);
  uids_ = std::move(uids);
}

bool SeenInCloud::contains(const std::string& uid) const {
  std::lock_guard lk(mu_);
  return uids_.contains(uid);
}

void SeenInCloud::add(const std::vector<std::string>& uids) {
  std::lock_guard lk(mu_);
  bool changed = false;
  for (const auto& u : uids)
    if (!u.empty()) changed |= uids_.insert(u).second;
  if (changed) writeLocked();
}

void SeenInCloud::remove(const std::string& uid) {
  std::lock_guard lk(mu_);
  if (uids_.erase(uid) > 0) writeLocked();
}

void SeenInCloud::writeLocked() {
  if (auto r = writeList(files_, kSeenFile, "uids", uids_); !r) logf("[同步] 写云端账号记录失败: {}", r.error());
}

}  // namespace vn::cloudsync
