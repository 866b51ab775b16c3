#include "packages/runner.h"

#include <algorithm>

#include "base/atomic_file.h"
#include "base/last_catch.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/task.h"
#include "cloud/api_error.h"
#include "inject/assets.h"
#include "inject/program_path.h"
#include "packages/install_dir.h"
#include "packages/package_choice.h"
#include "packages/package_file.h"
#include "packages/package_zip.h"
#include "packages/stamp.h"
#include "packages/version.h"
#include "trust/download_url.h"
#include "trust/signature.h"
#include "trust/signing_key.h"

namespace vn::packages {
namespace {

namespace fs = std::filesystem;

std::string versionOr000(std::string_view version) {
  const std::string_view trimmed = trimSpace(version);
  return trimmed.empty() ? "0.0.0" : std::string(trimmed);
}

// The file system's own answer: letter case counts where it counts for the file system.
bool sameDir(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// The shipped folder's version when it is complete; none otherwise.
std::optional<std::string> shippedVersion() {
  const fs::path dir = inject::ShippedAssetsDir();
  if (dir.empty()) return std::nullopt;
  auto manifest = inject::ReadManifest(dir);
  if (!manifest || !inject::VerifyAssetsDir(dir)) return std::nullopt;
  return versionOr000(manifest->InjectVersion);
}

// The key beside the program; none when the program's folder is unknown.
Result<std::optional<trust::PublicKey>> signingKey() {
  const fs::path program = inject::programPath();
  if (program.empty()) return std::optional<trust::PublicKey>();
  return trust::loadShippedSigningKey(program.parent_path());
}

bool isAuthFailure(const Error& e) { return e.is(cloud::errNotLoggedIn()) || cloud::isAuthErr(e); }

// Removes the download when the check ends, whatever the outcome.
struct RemoveOnExit {
  fs::path path;
  ~RemoveOnExit() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

}  // namespace

// What one check has spent: the sign-in is repaired at most once per check.
struct Runner::Attempt {
  bool reauthenticated = false;
};

Runner::Runner(Needs needs)
    : dataDir_(std::move(needs.dataDir)),
      source_(std::move(needs.source)),
      clock_(std::move(needs.clock)),
      installed_(std::move(needs.installed)) {}

Runner::~Runner() { Stop(); }

void Runner::Start(TimeSource::duration interval) {
  // Under the same lock as Stop(): a start that races a stop either comes first and is joined
  // by it, or finds the runner stopped and starts nothing.
  std::lock_guard lk(lifeMu_);
  if (stopped_ || loop_.joinable()) return;
  loop_ = std::jthread([this, interval](std::stop_token st) {
    guarded("注入包检查", [&] { loggedCheck("启动"); });
    while (clock_->sleepFor(interval, st)) guarded("注入包检查", [&] { loggedCheck("定时"); });
  });
}

void Runner::Stop() {
  std::jthread loop;
  {
    std::lock_guard lk(lifeMu_);
    stopped_ = true;
    cancelDownloads_.request_stop();
    loop = std::move(loop_);
  }
  loop.request_stop();
  // From inside a check the loop cannot wait for itself; it ends once that check returns.
  if (loop.joinable() && loop.get_id() == std::this_thread::get_id()) loop.detach();
}

void Runner::Kick() {
  if (stopped_) return;
  runTask("注入包补查", [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->stopped_) return;
    if (auto r = self->Check(); !r && !self->stopped_) logf("[注入包] 登录后补查失败: {}", r.error());
  });
}

void Runner::loggedCheck(std::string_view tag) {
  if (auto r = Check(); !r && !stopped_) logf("[注入包] {}检查失败: {}", tag, r.error());
}

void Runner::note(const std::string& text) {
  {
    std::lock_guard lk(mu_);
    if (text == lastNote_) return;
    lastNote_ = text;
  }
  logf("[注入包] {}", text);
}

void Runner::removeLogged(const PackageDirs& dirs, const fs::path& dir) {
  if (auto r = removeDir(dirs, dir); !r) logf("[注入包] ⚠️ 清理目录失败（{}）: {}", dir.string(), r.error());
}

std::optional<std::string> Runner::installedVersion(const PackageDirs& dirs, const std::optional<std::string>& shipped) {
  std::error_code ec;
  if (!fs::is_directory(dirs.assets, ec)) return std::nullopt;
  if (auto verified = inject::VerifyAssetsDir(dirs.assets); !verified) {
    logf("[注入包] 本地下载包不合格（{}），删除并回退随安装包资源", verified.error());
    removeLogged(dirs, dirs.assets);
    return std::nullopt;
  }
  auto manifest = inject::ReadManifest(dirs.assets);
  if (!manifest) {
    logf("[注入包] 本地下载包 manifest 读取失败（{}），删除", manifest.error());
    removeLogged(dirs, dirs.assets);
    return std::nullopt;
  }
  const std::string version(trimSpace(manifest->InjectVersion));
  if (version.empty()) {
    logf("[注入包] 本地下载包缺少 injectVersion（旧格式），删除");
    removeLogged(dirs, dirs.assets);
    return std::nullopt;
  }
  // An older download must not shadow newer files that came with a newer program.
  if (shipped && compareVersions(version, *shipped) <= 0) {
    logf("[注入包] 本地下载包 {} 不高于随安装包的 {}，删除（避免旧包压住新安装资源）", version, *shipped);
    removeLogged(dirs, dirs.assets);
    return std::nullopt;
  }
  return version;
}

std::optional<std::string> Runner::fallbackVersion() {
  auto active = inject::ActiveAssetsDir(dataDir_);
  if (!active) {
    note("本机没有可用的注入产物，将从服务器拉取最新版本");
    return "0.0.0";
  }
  const std::string incomplete = fmt::format("本地注入资源不完整（{}），将从服务器拉取最新版本", active->string());
  auto manifest = inject::ReadManifest(*active);
  if (!manifest) {
    const fs::path shipped = inject::ShippedAssetsDir();
    if (shipped.empty() || !sameDir(*active, shipped)) {
      note("本地注入版本未知（开发形态没有 manifest.json），跳过自动更新");
      return std::nullopt;
    }
    note(incomplete);
    return "0.0.0";
  }
  if (!inject::VerifyAssetsDir(*active)) {
    note(incomplete);
    return "0.0.0";
  }
  return versionOr000(manifest->InjectVersion);
}

void Runner::reauthenticate(std::string_view step, const Error& refusal, Attempt& attempt) {
  logf("[注入包] {}鉴权失效（{}），尝试重新登录后重试一次", step, refusal);
  attempt.reauthenticated = true;
  if (auto r = source_->Refresh(); !r) logf("[注入包] 重新登录失败: {}", r.error());
}

Result<void> Runner::Check() {
  std::lock_guard check(checkMu_);
  const PackageDirs dirs = PackageDirs::of(dataDir_);
  // A kill between the swap's renames left the previous folder aside: it is the only good copy.
  restoreInterruptedSwap(dirs);
  for (const auto& leftover : {dirs.assetsNew, dirs.assetsOld, dirs.trash, dirs.download}) {
    std::error_code ec;
    fs::remove_all(leftover, ec);
  }
  if (auto r = makeDirs(dirs.download.string()); !r) return failWrap("创建下载目录失败", r.error());

  const auto shipped = shippedVersion();
  std::string local;
  if (auto installed = installedVersion(dirs, shipped)) {
    local = *installed;
  } else if (shipped) {
    local = *shipped;
  } else if (auto fallback = fallbackVersion()) {
    local = *fallback;
  } else {
    return {};
  }

  Attempt attempt;
  auto list = source_->CloudListPackages();
  if (!list && isAuthFailure(list.error())) {
    reauthenticate("拉取列表", list.error(), attempt);
    list = source_->CloudListPackages();
  }
  if (!list) {
    if (list.error().is(cloud::errNotLoggedIn())) {
      note("未登录，跳过本轮检查");
      return {};
    }
    return failWrap("拉取注入包列表失败", list.error());
  }
  const auto latest = pickLatest(*list);
  if (!latest) {
    note("服务器没有可用的注入包");
    return {};
  }
  const std::string published(trimSpace(latest->Version));
  if (compareVersions(published, local) <= 0) {
    note(fmt::format("已是最新（本地 {}，服务器 {}）", local, published));
    return {};
  }
  logf("[注入包] 发现新版本 {}（本地 {}），开始下载 {}", published, local, latest->Name);
  return install(dirs, *latest, attempt);
}

Result<void> Runner::install(const PackageDirs& dirs, const cloud::Package& package, Attempt& attempt) {
  // What the package holds runs in every game page: refused before a byte is fetched when
  // it would come over plain http, or when the program's key cannot be read.
  if (auto r = trust::checkDownloadUrl(package.URL); !r) return failWrap("下载注入包失败", r.error());
  auto key = signingKey();
  if (!key) return fail(key.error());

  const fs::path part = dirs.download / (downloadFileName(package) + ".part");
  RemoveOnExit removePart{part};
  auto downloaded = source_->CloudDownloadPackage(package.URL, part.string(), cancelDownloads_.get_token());
  if (!downloaded && !attempt.reauthenticated && isAuthFailure(downloaded.error())) {
    reauthenticate("下载", downloaded.error(), attempt);
    downloaded = source_->CloudDownloadPackage(package.URL, part.string(), cancelDownloads_.get_token());
  }
  if (stopped_) return fail("注入包更新已停止");
  if (!downloaded) return failWrap("下载注入包失败", downloaded.error());

  auto digest = verifyPackageFile(part, package);
  if (!digest) return fail(digest.error());
  if (auto r = trust::checkSignature(*key, *digest, package.Signature); !r) return r;

  if (auto r = extractPackage(part, dirs.assetsNew, package.Version); !r) {
    std::error_code ec;
    fs::remove_all(dirs.assetsNew, ec);
    return failWrap("校验/解压注入包失败", r.error());
  }
  if (stopped_) {
    std::error_code ec;
    fs::remove_all(dirs.assetsNew, ec);
    return fail("注入包更新已停止");
  }
  if (auto r = installDir(dirs); !r) return r;
  (void)writeStamp(dirs.stamp, package, clock_->now());
  if (installed_) installed_();
  logf("[注入包] ✅ 已更新到 {}（{}）；运行中的账号不受影响，下次启动/重新注入后生效", trimSpace(package.Version),
       package.Name);
  return {};
}

}  // namespace vn::packages
