#pragma once
// A scratch installation for the package updater: a program folder (with or without shipped
// assets and a signing key), a data directory, an in-memory package source, a manual clock
// and the captured log.
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <queue>

#include "base/clock.h"
#include "base/hash.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "inject/assets.h"
#include "inject/program_path.h"
#include "packages/package_dirs.h"
#include "packages/runner.h"
#include "packages/source.h"
#include "support/packages/package_fixture.h"

namespace vn::packages {

// Packages and their files in memory; failures can be queued for the next calls.
class FakeSource final : public Source {
 public:
  Result<std::vector<cloud::Package>> CloudListPackages() override {
    std::lock_guard lk(mu_);
    ++lists_;
    if (auto e = take(listFailures_)) return fail(*e);
    return packages_;
  }
  Result<void> CloudDownloadPackage(const std::string& url, const std::string& destination,
                                    std::stop_token) override {
    std::string bytes;
    {
      std::lock_guard lk(mu_);
      ++downloads_;
      if (auto e = take(downloadFailures_)) return fail(*e);
      auto it = files_.find(url);
      if (it == files_.end()) return fail("404 Not Found");
      bytes = it->second;
    }
    std::ofstream(destination, std::ios::binary) << bytes;
    return {};
  }
  Result<void> Refresh() override {
    std::lock_guard lk(mu_);
    ++refreshes_;
    if (refreshFails_) return fail("用户名或密码错误");
    return {};
  }

  void reset() {
    std::lock_guard lk(mu_);
    packages_.clear();
    files_.clear();
    listFailures_ = {};
    downloadFailures_ = {};
    refreshFails_ = false;
    lists_ = downloads_ = refreshes_ = 0;
  }
  // Offers a package whose record matches its bytes; returns the record for a test to bend.
  cloud::Package& publish(const std::string& version, const std::string& bytes, const std::string& name = "panel.zip") {
    std::lock_guard lk(mu_);
    cloud::Package p;
    p.Key = "vn-inject";
    p.Name = name;
    p.Version = version;
    p.Size = static_cast<int64_t>(bytes.size());
    p.SHA256 = sha256Hex(bytes);
    p.CreatedAt = "2026-12-01 10:00:00";
    p.URL = "https://cloud.example/files/packages/" + version + ".zip";
    files_[p.URL] = bytes;
    packages_.push_back(p);
    return packages_.back();
  }
  void failListWith(Error e) {
    std::lock_guard lk(mu_);
    listFailures_.push(std::move(e));
  }
  void failDownloadWith(Error e) {
    std::lock_guard lk(mu_);
    downloadFailures_.push(std::move(e));
  }
  void setRefreshFails(bool fails) {
    std::lock_guard lk(mu_);
    refreshFails_ = fails;
  }
  int lists() { std::lock_guard lk(mu_); return lists_; }
  int downloads() { std::lock_guard lk(mu_); return downloads_; }
  int refreshes() { std::lock_guard lk(mu_); return refreshes_; }

 private:
  static std::optional<Error> take(std::queue<Error>& q) {
    if (q.empty()) return std::nullopt;
    Error e = q.front();
    q.pop();
    return e;
  }
  std::mutex mu_;
  std::vector<cloud::Package> packages_;
  std::map<std::string, std::string> files_;
  std::queue<Error> listFailures_, downloadFailures_;
  bool refreshFails_ = false;
  int lists_ = 0, downloads_ = 0, refreshes_ = 0;
};

class RunnerFixture {
 public:
  RunnerFixture()
      : programDir_(std::filesystem::path(scratch_.path()) / "program"),
        dataDir_(std::filesystem::path(scratch_.path()) / "data"),
        dirs_(PackageDirs::of(dataDir_)),
        programOverride_(programDir_ / "vn-desktop") {
    std::filesystem::create_directories(programDir_);
    std::filesystem::create_directories(dataDir_);
  }

  std::shared_ptr<Runner> makeRunner() {
    return std::make_shared<Runner>(Runner::Needs{.dataDir = dataDir_, .source = source_, .clock = clock_});
  }
  void ship(const std::string& version) {
    testsupport::writeAssetDir(programDir_ / "assets", testsupport::assetSet(version, "shipped " + version));
  }
  void install(const std::string& version) {
    testsupport::writeAssetDir(dirs_.assets, testsupport::assetSet(version, "installed " + version));
  }
  std::string installedVersion() {
    auto m = inject::ReadManifest(dirs_.assets);
    return m ? m->InjectVersion : "";
  }
  // Anything a check left beside "assets", "stamp.json" and an empty "download".
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dirs_.root, ec)) {
      const auto name = e.path().filename().string();
      if (name == "download" && std::filesystem::is_empty(e.path())) continue;
      if (name != "assets" && name != "stamp.json") out.push_back(name);
    }
    return out;
  }

 protected:
  testing::ScratchDir scratch_;
  std::filesystem::path programDir_, dataDir_;
  PackageDirs dirs_;
  inject::ScopedProgramPathOverride programOverride_;
  std::shared_ptr<FakeSource> source_ = std::make_shared<FakeSource>();
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  log::ScopedCapture log_;
};

}  // namespace vn::packages
