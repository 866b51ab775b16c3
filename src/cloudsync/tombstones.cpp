#include "cloudsync/tombstones.h"

#include "base/json_read.h"
#include "base/log.h"

namespace vn::cloudsync {
namespace {

using nlohmann::json;

// The uids of a decoded file, or why it cannot be used.
Result<std::set<std::string>> pendingDeletesOf(const json& file) {
  std::set<std::string> out;
  const json* list = jsonread::member(file, "pending_deletes");
  if (!list || list->is_null()) return out;
  if (!list->is_array()) return fail("pending_deletes 不是列表");
  for (const auto& v : *list) {
    if (!v.is_string()) return fail("pending_deletes 含非文本条目");
    if (!v.get<std::string>().empty()) out.insert(v.get<std::string>());
  }
  return out;
}

}  // namespace

Tombstones::Tombstones(std::string desktopDir, std::shared_ptr<TimeSource> clock)
    : files_(std::move(desktopDir)), clock_(std::move(clock)) {}

void Tombstones::load() {
  auto file = files_.readPlain(cloud::kAccSyncFile);
  if (!file) {
    takeDamaged(file.error().message());
    return;
  }
  std::set<std::string> uids;
  std::optional<Damage> damage;
  if (*file) {
    auto pending = pendingDeletesOf(**file);
    if (!pending) {
      takeDamaged(pending.error().message());
      return;
    }
    uids = std::move(*pending);
    damage = rememberedDamage(**file);
  }
  std::lock_guard lk(mu_);
  uids_ = std::move(uids);
  damage_ = std::move(damage);
  if (!uids_.empty()) logf("[同步] 有 {} 个账号待云端删除（下轮同步先补删）", uids_.size());
  if (damage_) logf("[同步] 待删记录曾损坏（副本 {}），用户确认前不从云端拉取账号", damage_->copy);
}

// The original is replaced by a readable file only once its copy exists: until then it stays
// as it is, and the next start finds the same damage.
void Tombstones::takeDamaged(const std::string& cause) {
  logf("[同步] 读删除墓碑失败（按空处理）: {}", cause);
  Damage damage = keepDamagedFile(files_, cloud::kAccSyncFile, cause, clock_);
  const bool kept = !damage.copy.empty();
  {
    std::lock_guard lk(mu_);
    uids_.clear();
    damage_ = std::move(damage);
  }
  if (kept) persist();
}

bool Tombstones::add(const std::string& uid) {
  if (uid.empty()) return false;
  {
    std::lock_guard lk(mu_);
    if (!uids_.insert(uid).second) return false;
  }
  persist();
  return true;
}

bool Tombstones::clear(const std::string& uid) {
  {
    std::lock_guard lk(mu_);
    if (uids_.erase(uid) == 0) return false;
  }
  persist();
  return true;
}

bool Tombstones::contains(const std::string& uid) const {
  std::lock_guard lk(mu_);
  return uids_.contains(uid);
}

std::vector<std::string> Tombstones::list() const {
  std::lock_guard lk(mu_);
  return {uids_.begin(), uids_.end()};
}

std::optional<Tombstones::Damage> Tombstones::damage() const {
  std::lock_guard lk(mu_);
  return damage_;
}

bool Tombstones::acknowledgeDamage() {
  {
    std::lock_guard lk(mu_);
    if (!damage_) return false;
    damage_.reset();
  }
  persist();
  return true;
}

void Tombstones::persist() {
  std::lock_guard writing(writeMu_);
  std::set<std::string> uids;
  std::optional<Damage> damage;
  {
    std::lock_guard lk(mu_);
    uids = uids_;
    damage = damage_;
  }
  if (uids.empty() && !damage) {
    if (auto r = files_.clear(cloud::kAccSyncFile); !r) logf("[同步] 清墓碑文件失败: {}", r.error());
    return;
  }
  nlohmann::ordered_json j{{"v", 1}, {"pending_deletes", std::vector<std::string>(uids.begin(), uids.end())}};
  rememberDamage(j, damage);
  if (auto r = files_.writePlain(cloud::kAccSyncFile, j); !r) logf("[同步] 写墓碑失败: {}", r.error());
}

}  // namespace vn::cloudsync
