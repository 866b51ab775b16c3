#include "cloudsync/file_damage.h"

#include "base/json_read.h"
#include "base/damaged_file.h"
#include "base/log.h"

namespace vn::cloudsync {

FileDamage keepDamagedFile(const cloud::SignInFiles& files, const std::string& name, const std::string& cause,
                           const std::shared_ptr<TimeSource>& clock) {
  // A copy: the file stays in place (and is read as damaged again) until the sync writes anew.
  KeptAside kept = keepAside({.path = files.pathOf(name),
                              .what = " " + name,
                              .logTag = "[同步]",
                              .problem = cause,
                              .fallback = "用户确认提示前照旧保守处理",
                              .by = KeepAsideBy::copy},
                             clock->now());
  return {std::move(kept.copyPath), cause};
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
