#pragma once
// A sync file that could not be used: kept aside as a dated copy, and the damage remembered in
// the file written in its place ("damaged": {copy, cause}) until the user acknowledges it, so
// what the sync holds back because of it stays held across restarts.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "cloud/signin_files.h"

namespace vn::cloudsync {

struct FileDamage {
  std::string copy;   // the kept copy; empty when even copying failed
  std::string cause;  // why the file could not be used
  bool operator==(const FileDamage&) const = default;
};

// Logs the damage of the file `name` and keeps the file aside. When the copy failed, the file
// must be left as it is (the next start finds the same damage).
FileDamage keepDamagedFile(const cloud::SignInFiles& files, const std::string& name, const std::string& cause,
                           const std::shared_ptr<TimeSource>& clock);

// The remembered damage of a decoded file, if any.
std::optional<FileDamage> rememberedDamage(const nlohmann::json& file);
// Adds the damage to a file's content.
void rememberDamage(nlohmann::ordered_json& file, const std::optional<FileDamage>& damage);

}  // namespace vn::cloudsync
