#include "selfupdate/self_updater.h"

#include <cerrno>
#include <fstream>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/strings.h"
#include "base/utf8_path.h"
#include "cloud/http_call.h"
#include "selfupdate/installer_names.h"
#include "selfupdate/update_cache.h"
#include "selfupdate/update_check.h"
#include "selfupdate/verify_update_file.h"
#include "trust/signature.h"

namespace vn::selfupdate {
namespace fs = std::filesystem;
namespace {

// Removes a download's temporary file unless the download was kept.
class PartFile {
 public:
  explicit PartFile(fs::path path) : path_(std::move(path)) { discard(); }
  ~PartFile() {
    if (!kept_) discard();
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  void discard() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  fs::path path_;
  bool kept_ = false;
};

// A std::filesystem failure worded as pathError() words errno ones; ec's own text, since its
// code is not an errno value everywhere.
Error fsError(std::string_view op, const fs::path& p, const std::error_code& ec) {
  return Error(fmt::format("{} {}: {}", op, pathToUtf8(p), ec.message()));
}

Result<fs::path> absolutePath(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return fail(fsError("abs", p, ec));
  return abs.lexically_normal();
}


constexpr const char* kStoppedText = "程序正在退出，已取消下载更新包";

Error tooLarge(int64_t cap) { return Error(fmt::format("安装包超过 {}MB 上限，拒绝下载", cap / (1024 * 1024))); }

}  // namespace

SelfUpdater::SelfUpdater(Options options) : options_(std::move(options)) {}

Result<UpdateInfo> SelfUpdater::CheckUpdate() {
  auto info = fetchUpdateInfo(options_.endpoint ? options_.endpoint() : "", options_.currentVersion, options_.platform);
  if (!info) {
    logf("[更新] 检查失败: {}", info.error());
    return info;
  }
  {
    std::lock_guard lk(mu_);
    info_ = *info;
  }
  if (info->hasUpdate) {
    logf("[更新] 发现新版本 {}（当前 {}）", info->latestVersion, info->currentVersion);
  } else if (info->localNewer) {
    logf("[更新] 本地版本 {} 高于服务器 {}，不提示", info->currentVersion, info->latestVersion);
  } else {
    logf("[更新] 已是最新版本 {}", info->currentVersion);
  }
  return info;
}

Result<platform::VerifiedInstaller> SelfUpdater::verifyInstaller(const fs::path& path,
                                                                 const UpdateResource& resource) const {
  auto file = verifyUpdateFile(path, resource);
  if (!file) return fail(file.error());
  if (!options_.signingKey) return fail(options_.signingKey.error());
  if (auto signed_ = trust::checkSignature(*options_.signingKey, file->digest, resource.signature); !signed_) {
    return fail(signed_.error());
  }
  return platform::VerifiedInstaller{path, file->size, hexEncode(file->digest),
                                     *options_.signingKey ? std::string(trimSpace(resource.signature)) : ""};
}

void SelfUpdater::Stop() { stopping_.request_stop(); }

void SelfUpdater::finishDownload() {
  std::lock_guard lk(mu_);
  downloading_ = false;
}

Result<std::string> SelfUpdater::DownloadUpdate(const ProgressSink& progress) {
  UpdateResource resource;
  std::string version;
  {
    std::lock_guard lk(mu_);
    if (stopping_.stop_requested()) return fail(kStoppedText);
    if (downloading_) return fail("更新包正在下载，请稍候");
    if (!info_ || !info_->hasUpdate || !info_->resource) return fail("没有待下载的更新");
    resource = *info_->resource;
    version = info_->latestVersion;
    downloading_ = true;
  }
  struct Finish {
    SelfUpdater* self;
    ~Finish() { self->finishDownload(); }
  } finish{this};
  // Without a usable key nothing would be accepted: refuse before the transfer.
  if (!options_.signingKey) return fail(options_.signingKey.error());
  auto report = [&](const char* phase, int64_t done, int64_t total) {
    if (progress) progress({phase, done, total});
  };

  const fs::path dir = updatesDir(options_.dataDir);
  if (auto made = makeDirs(pathToUtf8(dir), 0755); !made) return failWrap("创建更新目录失败", made.error());
  auto absDir = absolutePath(dir);
  if (!absDir) return failWrap("解析更新包路径失败", absDir.error());
  const fs::path target = *absDir / pathFromUtf8(safeInstallerName(resource.name, version, options_.platform));
  const std::string targetText = pathToUtf8(target);

  // A verified installer from an earlier run is used as it is; one that no longer verifies is
  // simply downloaded again.
  if (verifyInstaller(target, resource)) {
    logf("[更新] 复用已下载的安装包 {}", targetText);
    {
      std::lock_guard lk(mu_);
      path_ = targetText;
    }
    report("done", resource.size, resource.size);
    return targetText;
  }

  PartFile part(fs::path(target) += ".part");
  auto total = fetchInto(part.path(), resource, progress);
  if (!total) return fail(total.error());
  report("verifying", *total, *total);
  if (auto verified = verifyInstaller(part.path(), resource); !verified) return fail(verified.error());

  std::error_code ec;
  fs::remove(target, ec);
  fs::rename(part.path(), target, ec);
  if (ec) return failWrap("保存安装包失败", fsError("rename", target, ec));
  part.keep();
  {
    std::lock_guard lk(mu_);
    path_ = targetText;
  }
  report("done", resource.size, resource.size);
  logf("[更新] 安装包已下载并通过校验: {}", targetText);
  return targetText;
}

Result<int64_t> SelfUpdater::fetchInto(const fs::path& part, const UpdateResource& resource,
                                       const ProgressSink& progress) const {
  std::ofstream out;
  int64_t total = -1;
  std::optional<ProgressCounter> counter;
  std::optional<Error> refused;  // a failure of our own while the response arrives
  cloud::HttpCall call;
  call.url = resource.url;
  call.headers = {"User-Agent: vn-desktop/" + options_.currentVersion};
  call.timeout = options_.downloadTimeout;
  call.cancelled = [stop = stopping_.get_token()] { return stop.stop_requested(); };
  call.onHead = [&](int status, int64_t length) -> Result<void> {
    if (status != 200) refused = Error(fmt::format("下载安装包 HTTP {}", status));
    if (refused) return fail(*refused);
    total = resource.size > 0 ? resource.size : length;
    if (length > options_.maxInstallerBytes) refused = tooLarge(options_.maxInstallerBytes);
    if (refused) return fail(*refused);
    out.open(part, std::ios::binary | std::ios::trunc);
    if (!out) {
      refused = Error::wrap("创建临时文件失败", pathError("open", pathToUtf8(part), errno));
      return fail(*refused);
    }
    if (progress) progress({"downloading", 0, total});
    counter.emplace(total, progress, options_.clock);
    return {};
  };
  call.sink = [&](std::string_view bytes) -> Result<void> {
    // Also without a published or declared size.
    if (counter->done() + static_cast<int64_t>(bytes.size()) > options_.maxInstallerBytes) {
      refused = tooLarge(options_.maxInstallerBytes);
      return fail(*refused);
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return fail(pathError("write", pathToUtf8(part), errno));
    counter->add(bytes.size());
    return {};
  };
  auto reply = cloud::perform(call);
  if (!reply) {
    if (refused) return fail(*refused);
    if (stopping_.stop_requested()) return fail(kStoppedText);
    return failWrap("下载安装包失败", reply.error());
  }
  out.close();
  if (!out) return failWrap("写入安装包失败", pathError("close", pathToUtf8(part), errno));
  return total;
}

Result<void> SelfUpdater::InstallUpdate(const std::string& path, const std::function<void()>& quit) {
  {
    std::lock_guard lk(mu_);
    if (installing_) return fail("更新包正在安装，请稍候");
    installing_ = true;
  }
  auto r = install(path, quit);
  if (!r) {
    std::lock_guard lk(mu_);
    installing_ = false;
  }
  return r;
}

Result<void> SelfUpdater::install(const std::string& path, const std::function<void()>& quit) {
  std::string recorded;
  std::optional<UpdateInfo> info;
  {
    std::lock_guard lk(mu_);
    recorded = path_;
    info = info_;
  }
  if (recorded.empty()) return fail("尚未下载更新包，请先下载");
  auto recordedAbs = absolutePath(pathFromUtf8(recorded));
  if (!recordedAbs) return fail(recordedAbs.error());
  auto givenAbs = absolutePath(pathFromUtf8(path));
  if (!givenAbs) return fail(givenAbs.error());
  const std::string given = pathToUtf8(*givenAbs);
  if (!samePath(pathToUtf8(*recordedAbs), given, options_.platform)) return fail("更新包路径不匹配，请重新下载");
  auto dir = absolutePath(updatesDir(options_.dataDir));
  if (!dir || !insideDir(given, pathToUtf8(*dir), options_.platform)) return fail("更新包不在更新目录内，拒绝安装");
  if (!info || !info->resource) return fail("更新信息已失效，请重新检查更新");
  auto verified = verifyInstaller(*givenAbs, *info->resource);
  if (!verified) return fail(verified.error());

  // Stopping cannot be undone short of a restart: what would keep the installer from starting
  // is asked first, while the program still runs as it was.
  if (!options_.platform.startInstaller) return failWrap("启动安装包失败", Error("没有启动安装包的方法"));
  if (options_.platform.installerStartable) {
    if (auto startable = options_.platform.installerStartable(); !startable) {
      return failWrap("启动安装包失败", startable.error());
    }
  }

  pruneUpdateDir(*dir, *givenAbs, options_.platform);
  logf("[更新] 安装前停止所有账号和后台任务");
  if (options_.stopEverything) options_.stopEverything();
  if (auto started = options_.platform.startInstaller(*verified); !started) {
    logf("[更新] 启动安装包失败: {}；账号和后台任务已停止，需重新启动程序", started.error());
    return fail(Error::withCause(fmt::format("启动安装包失败: {}；账号和后台任务已停止，请重新启动程序", started.error()),
                                 started.error()));
  }
  logf("[更新] 已启动安装包 {}，退出客户端", given);
  if (quit) quit();
  return {};
}

}  // namespace vn::selfupdate
