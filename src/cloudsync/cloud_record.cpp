#include "cloudsync/cloud_record.h"

#include <utility>

#include "base/json_read.h"
#include "base/log.h"

namespace vn::cloudsync {
namespace {

using nlohmann::json;

constexpr int64_t kRecordVersion = 2;
// Earlier builds kept only the uids seen, of whoever was signed in ({v: 1, uids}).
constexpr int64_t kOwnerlessVersion = 1;

Result<std::set<std::string>> uidsOf(const json& file, const char* key) {
  std::set<std::string> out;
  const json* list = jsonread::member(file, key);
  if (!list || list->is_null()) return out;
  if (!list->is_array()) return failf("{} 不是列表", key);
  for (const auto& v : *list)
    if (v.is_string() && !v.get<std::string>().empty()) out.insert(v.get<std::string>());
  return out;
}

std::vector<std::string> sorted(const std::set<std::string>& uids) { return {uids.begin(), uids.end()}; }

}  // namespace

CloudRecord::CloudRecord(std::string desktopDir, std::shared_ptr<TimeSource> clock)
    : files_(std::move(desktopDir)), clock_(std::move(clock)) {}

void CloudRecord::load() {
  auto file = files_.readPlain(kCloudRecordFile);
  Error broken = file ? Error() : file.error();
  if (file && *file && jsonread::integerOr(**file, "v", 0) == kRecordVersion) {
    const json& j = **file;
    auto seen = uidsOf(j, "uids");
    auto marked = uidsOf(j, "deleted_elsewhere");
    auto kept = uidsOf(j, "keep");
    for (const auto* r : {&seen, &marked, &kept})
      if (!*r && broken.empty()) broken = r->error();
    if (broken.empty()) {
      std::lock_guard lk(mu_);
      owner_ = {jsonread::textOr(j, "server"), jsonread::integerOr(j, "user_id", 0)};
      seen_ = std::move(*seen);
      deletedElsewhere_ = std::move(*marked);
      keep_ = std::move(*kept);
      damage_ = rememberedDamage(j);
      // An earlier build's record written again before any sync named its owner.
      ownerless_ = owner_ == Owner{};
      return;
    }
  }
  if (file && *file && jsonread::integerOr(**file, "v", 0) == kOwnerlessVersion) {
    auto seen = uidsOf(**file, "uids");
    if (seen) {
      // Written for whoever was signed in then, most likely the user who syncs next:
      // beginFor gives it to the first owner.
      std::lock_guard lk(mu_);
      seen_ = std::move(*seen);
      ownerless_ = true;
      return;
    }
    broken = seen.error();
  }
  if (broken.empty()) return;  // none yet, or one of a format this build does not know
  logf("[同步] 读云端账号记录失败（按没有处理）: {}", broken);
  FileDamage damage = keepDamagedFile(files_, kCloudRecordFile, broken.message(), clock_);
  const bool kept = !damage.copy.empty();
  {
    std::lock_guard lk(mu_);
    damage_ = std::move(damage);
  }
  if (kept) persist();
}

std::optional<FileDamage> CloudRecord::damage() const {
  std::lock_guard lk(mu_);
  return damage_;
}

bool CloudRecord::acknowledgeDamage() {
  {
    std::lock_guard lk(mu_);
    if (!damage_) return false;
    damage_.reset();
  }
  persist();
  return true;
}

bool CloudRecord::beginFor(const Owner& owner) {
  bool inherited = false;
  {
    std::lock_guard lk(mu_);
    if (owner_ == owner) return false;
    owner_ = owner;
    inherited = std::exchange(ownerless_, false);
    if (!inherited) {
      seen_.clear();
      deletedElsewhere_.clear();
      keep_.clear();
    }
  }
  if (inherited) {
    logf("[同步] 旧版的云端账号记录归入云端用户 {}@{}", owner.userId, owner.server);
  } else {
    logf("[同步] 云端用户 {}@{} 的账号记录从头开始", owner.userId, owner.server);
  }
  persist();
  return !inherited;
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
    rememberDamage(j, damage_);
  }
  if (auto r = files_.writePlain(kCloudRecordFile, j); !r) logf("[同步] 写云端账号记录失败: {}", r.error());
}

}  // namespace vn::cloudsync
