#include "cloudsync/file_damage.h"

#include "base/json_read.h"
#include "base/kept_copy.h"
#include "base/log.h"

namespace vn::cloudsync {

FileDamage keepDamagedFile(const cloud::SignInFiles& files, const std::string& name, const std::string& cause,
                           const std::shared_ptr<TimeSource>& clock) {
  auto copy = keepUnreadableCopy(files.pathOf(name), clock->now());
  if (copy) {
    logf("[同步] 无法读取的 {} 已另存为 {}，用户确认提示前照旧保守处理", name, *copy);
  } else {
    logf("[同步] 无法另存无法读取的 {}: {}", name, copy.error());
  }
  return {copy.value_or(""), cause};
}

std::optional<FileDamage> rememberedDamage(const nlohmann::json& file) {
  const nlohmann::json* d = jsonread::member(file, "damaged");
  if (!d || !d->is_object()) return std::nullopt;
  return FileDamage{jsonread::textOr(*d, "copy"), jsonread::textOr(*d, "cause")};
}

void rememberDamage(nlohmann::ordered_json& file, const std::optional<FileDamage>& damage) {
  if (damage) file["damaged"] = {{"copy", damage->copy}, {"cause", damage->cause}};
}

}  // namespace vn::cloudsync
