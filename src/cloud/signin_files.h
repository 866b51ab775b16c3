#pragma once
// The sign-in files in the folder "desktop" of the data directory: JSON objects carrying the
// format version v (2). A file of another version is deleted and reads as absent; a missing or
// empty file reads as absent; one that does not decode is an error. Writes go to a temporary
// file (owner-only) that is renamed over the file.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace vn::cloud {

inline constexpr int kSignInFileVersion = 2;
inline constexpr const char* kSessionFile = "session.json";
inline constexpr const char* kLoginFile = "login.json";
inline constexpr const char* kLastFile = "last.json";
inline constexpr const char* kUserFile = "user.json";
inline constexpr const char* kAppFile = "app.json";
inline constexpr const char* kAccSyncFile = "accsync.json";
// The temporary names of every file written in the folder, for the start-up clean-up.
std::vector<std::string> signInTempPatterns();

class SignInFiles {
 public:
  // dir: the folder "desktop" of the data directory.
  explicit SignInFiles(std::string dir) : dir_(std::move(dir)) {}

  const std::string& dir() const { return dir_; }
  std::string pathOf(const std::string& name) const { return dir_ + "/" + name; }

  // With the version check (logs the deletion of a file of another version).
  Result<std::optional<nlohmann::json>> read(const std::string& name) const;
  // Sets v and writes.
  Result<void> write(const std::string& name, nlohmann::ordered_json content) const;
  // Deletes; a missing file is no error.
  Result<void> clear(const std::string& name) const;

  // Without a version check (app.json, accsync.json).
  Result<std::optional<nlohmann::json>> readPlain(const std::string& name) const;
  Result<void> writePlain(const std::string& name, const nlohmann::ordered_json& content) const;

 private:
  std::string dir_;
};

// RFC 3339 with the local offset, e.g. "2026-12-18T13:47:19+08:00".
std::string rfc3339Local(std::chrono::system_clock::time_point t);

}  // namespace vn::cloud
