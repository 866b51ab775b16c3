#pragma once
// The injection package updater: at start and every hour it asks the cloud service for
// packages, and when one is newer than the assets in use it downloads it, checks its size,
// SHA-256 and (when a signing key ships with the program) its signature, extracts exactly the
// allowed files, checks the manifest against the published version and swaps the folder into
// the package root, where the asset search looks first. Running accounts keep what they
// loaded; the next start or re-injection takes the new files.
//
// Locking: checkMu_ serialises checks (the loop's and kicks'); mu_ guards the last note.
// Neither is held while another component is called except checkMu_, which is the point.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/error.h"
#include "cloud/cloud_types.h"
#include "packages/package_dirs.h"
#include "packages/source.h"

namespace vn::packages {

inline constexpr std::chrono::hours kCheckInterval{1};

class Runner : public std::enable_shared_from_this<Runner> {
 public:
  struct Needs {
    std::filesystem::path dataDir;
    std::shared_ptr<Source> source;
    std::shared_ptr<TimeSource> clock = vn::clock();
    // Optional: called on the check's task once a newer package is in place, before the
    // install is logged.
    std::function<void()> installed = {};
  };

  explicit Runner(Needs needs);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // A check now ("启动"), then one every interval ("定时"); only the first call starts a loop,
  // and none starts once Stop() has been called.
  void Start(TimeSource::duration interval = kCheckInterval);
  // Ends the loop, cutting a download under way short and waiting for the check it belongs to
  // to finish; idempotent.
  void Stop();
  // One extra check on a task of its own; nothing once stopped. Needs shared ownership.
  void Kick();
  // One check; not being signed in or being up to date is no failure.
  Result<void> Check();

 private:
  struct Attempt;

  void loggedCheck(std::string_view tag);
  // Logs "[注入包] <text>" unless it repeats the previous note.
  void note(const std::string& text);
  std::optional<std::string> installedVersion(const PackageDirs& dirs, const std::optional<std::string>& shipped);
  // The version in use when no installed package counts; none: skip this check.
  std::optional<std::string> fallbackVersion();
  // Repairs the sign-in (the source signs in again with the remembered password), once per check.
  void reauthenticate(std::string_view step, const Error& refusal, Attempt& attempt);
  void removeLogged(const PackageDirs& dirs, const std::filesystem::path& dir);
  Result<void> install(const PackageDirs& dirs, const cloud::Package& package, Attempt& attempt);

  const std::filesystem::path dataDir_;
  const std::shared_ptr<Source> source_;
  const std::shared_ptr<TimeSource> clock_;
  const std::function<void()> installed_;

  std::mutex checkMu_;
  std::mutex mu_;
  std::string lastNote_;

  std::mutex lifeMu_;  // guards starting and stopping the loop
  std::atomic<bool> stopped_{false};
  std::stop_source cancelDownloads_;
  std::jthread loop_;
};

}  // namespace vn::packages
