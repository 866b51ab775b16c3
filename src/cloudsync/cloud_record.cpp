#include "cloudsync/cloud_record.h"

#include "base/json_read.h"
#include "base/log.h"

namespace vn::cloudsync {
namespace {

using nlohmann::json;

constexpr int64_t kRecordVersion = 2;

std::set<std::string> uidsOf(const json& file, const char* key) {
  std::set<std::string> out;
  const json* list = jsonread::member(file, key);
  if (!list || !list->is_array()) return out;
  for (const auto& v : *list)
    if (v.is_string() && !v.get<std::string>().empty()) out.insert(v.get<std::string>());
  return out;
}

std::vector<std::string> sorted(const std::set<std::string>& uids) { return {uids.begin(), uids.end()}; }

}  // namespace

CloudRecord::CloudRecord(std::string desktopDir) : files_(std::move(desktopDir)) {}

void CloudRecord::load() {
  auto file = files_.readPlain(kCloudRecordFile);
  if (!file) {
    logf("[同步] 读云端账号记录失败（按没有处理）: {}", file.error());
    return;
  }
  if (!*file || jsonread::integerOr(**file, "v", 0) != kRecordVersion) return;
  const json& j = **file;
  std::lock_guard lk(mu_);
  owner_ = {jsonread::textOr(j, "server"), jsonread::integerOr(j, "user_id", 0)};
  seen_ = uidsOf(j, "uids");
  deletedElsewhere_ = uidsOf(j, "deleted_elsewhere");
  keep_ = uidsOf(j, "keep");
}

bool CloudRecord::beginFor(const Owner& owner) {
  {
    std::lock_guard lk(mu_);
    if (owner_ == owner) return false;
    owner_ = owner;
    seen_.clear();
    deletedElsewhere_.clear();
    keep_.clear();
  }
  logf("[同步] 云端用户 {}@{} 的账号记录从头开始", owner.userId, owner.server);
  persist();
  return true;
}

void CloudRecord::addSeen(const std::vector<std::string>& uids) {
  bool changed = false;
  {
    std::lock_guard lk(mu_);
    for (const auto& u : uids) {
      if (u.empty()) continue;
      changed |= seen_.insert(u).second;
      changed |= keep_.erase(u) > 0;
    }
  }
  if (changed) persist();
}

bool CloudRecord::seen(const std::string& uid) const {
  std::lock_guard lk(mu_);
  return seen_.contains(uid);
}

bool CloudRecord::markIfDeletedElsewhere(const std::string& uid, bool reportedDeleted) {
  {
    std::lock_guard lk(mu_);
    if (keep_.contains(uid) || !(seen_.contains(uid) || reportedDeleted)) return false;
    if (!deletedElsewhere_.insert(uid).second) return false;
  }
  persist();
  return true;
}

bool CloudRecord::deletedElsewhere(const std::string& uid) const {
  std::lock_guard lk(mu_);
  return deletedElsewhere_.contains(uid);
}

std::set<std::string> CloudRecord::deletedElsewhereUIDs() const {
  std::lock_guard lk(mu_);
  return deletedElsewhere_;
}

bool CloudRecord::unmark(const std::string& uid) {
  {
    std::lock_guard lk(mu_);
    if (deletedElsewhere_.erase(uid) == 0) return false;
  }
  persist();
  return true;
}

bool CloudRecord::keep(const std::string& uid) {
  {
    std::lock_guard lk(mu_);
    if (deletedElsewhere_.erase(uid) == 0) return false;
    seen_.erase(uid);
    keep_.insert(uid);
  }
  persist();
  return true;
}

void CloudRecord::uploaded(const std::string& uid) {
  bool changed = false;
  {
    std::lock_guard lk(mu_);
    changed |= seen_.insert(uid).second;
    changed |= keep_.erase(uid) > 0;
  }
  if (changed) persist();
}

bool CloudRecord::addedHere(const std::string& uid) {
  bool knew = false;
  {
    std::lock_guard lk(mu_);
    knew |= seen_.erase(uid) > 0;
    knew |= deletedElsewhere_.erase(uid) > 0;
    knew |= !keep_.insert(uid).second;
  }
  persist();
  return knew;
}

bool CloudRecord::forget(const std::string& uid) {
  bool changed = false;
  {
    std::lock_guard lk(mu_);
    changed |= seen_.erase(uid) > 0;
    changed |= deletedElsewhere_.erase(uid) > 0;
    changed |= keep_.erase(uid) > 0;
  }
  if (changed) persist();
  return changed;
}

void CloudRecord::persist() {
  std::lock_guard writing(writeMu_);
  nlohmann::ordered_json j;
  {
    std::lock_guard lk(mu_);
    j = {{"v", kRecordVersion},
         {"server", owner_.server},
         {"user_id", owner_.userId},
         {"uids", sorted(seen_)},
         {"deleted_elsewhere", sorted(deletedElsewhere_)},
         {"keep", sorted(keep_)}};
  }
  if (auto r = files_.writePlain(kCloudRecordFile, j); !r) logf("[同步] 写云端账号记录失败: {}", r.error());
}

}  // namespace vn::cloudsync
