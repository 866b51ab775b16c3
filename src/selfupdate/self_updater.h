#pragma once
// The desktop program's own update: a check against the version endpoint, one download at a
// time of the chosen installer into <data>/updates with progress reports, its verification
// (size, SHA-256, and the signature when the program ships a signing key), and the start of
// the verified installer after everything else was stopped.
//
// Locking: mu_ guards info_, downloading_, installing_ and path_; it is held only to read or set them,
// never during network or file work. A check during a download may replace info_: the running
// download keeps the resource it started with, and an install verifies against the newer one.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "selfupdate/installer_platform.h"
#include "selfupdate/update_info.h"
#include "selfupdate/update_progress.h"
#include "trust/signing_key.h"

namespace vn::selfupdate {

using namespace std::chrono_literals;

class SelfUpdater {
 public:
  struct Options {
    std::filesystem::path dataDir;
    std::string currentVersion;
    InstallerPlatform platform;
    // The version endpoint, asked at every check (the server address may change meanwhile).
    std::function<std::string()> endpoint;
    // Stops the accounts and the background work before an installer starts.
    std::function<void()> stopEverything;
    // The key installers must be signed with; none: no signature required. An error (a key
    // file that does not read) refuses every installer.
    Result<std::optional<trust::PublicKey>> signingKey = std::optional<trust::PublicKey>{};
    std::shared_ptr<TimeSource> clock = vn::clock();
    std::chrono::milliseconds downloadTimeout = 10min;
    // More is refused as it arrives, whatever size the server published or declared.
    int64_t maxInstallerBytes = kMaxInstallerBytes;
  };

  explicit SelfUpdater(Options options);

  Result<UpdateInfo> CheckUpdate();
  // The absolute path of the verified installer.
  Result<std::string> DownloadUpdate(const ProgressSink& progress);
  // Verifies the downloaded installer again, stops everything, starts it and calls quit. One
  // install at a time: a second press of the button must not start a second installer.
  Result<void> InstallUpdate(const std::string& path, const std::function<void()>& quit);
  // The program is ending: a download under way stops within about a second (its temporary
  // file removed) and no new one starts. Idempotent.
  void Stop();

 private:
  // verifyUpdateFile and then the signature: what the installer start checks again.
  Result<platform::VerifiedInstaller> verifyInstaller(const std::filesystem::path& path,
                                                      const UpdateResource& resource) const;
  // Streams the resource into part; the first event says 0 bytes. The expected size: the
  // published one, else the response's length (-1 when it has none).
  Result<int64_t> fetchInto(const std::filesystem::path& part, const UpdateResource& resource,
                         const ProgressSink& progress) const;
  void finishDownload();
  Result<void> install(const std::string& path, const std::function<void()>& quit);

  const Options options_;

  std::mutex mu_;
  std::optional<UpdateInfo> info_;
  bool downloading_ = false;
  bool installing_ = false;  // until the install failed; after a start the program ends
  std::string path_;
  std::stop_source stopping_;
};

}  // namespace vn::selfupdate
