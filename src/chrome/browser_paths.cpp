#include "chrome/browser_paths.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

#include "base/strings.h"
#include "chrome/utf8_path.h"

namespace vn::chrome {

namespace {

#ifdef _WIN32
// Read once at start-up; an unset variable leaves the per-user entry empty (skipped).
std::string perUser(std::string_view rest) {
  const wchar_t* base = _wgetenv(L"LOCALAPPDATA");  // wide: user names need not be ASCII
  if (!base || !*base) return {};
  return pathToUtf8(std::filesystem::path(base) / pathFromUtf8(rest));
}
#endif

// Symlinks are followed, so a link to a browser counts and a dangling one does not. A path that
// cannot be examined is treated as absent, which lets the search move on.
bool isExecutableFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  auto st = std::filesystem::status(pathFromUtf8(path), ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

// Cuts at either kind of slash on every platform; a path without one is returned whole.
std::string fileName(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::mutex locationsMu;
std::optional<ScopedBrowserLocations::Lists> locationsOverride;  // guarded by locationsMu

const std::vector<std::string>& installedChromePaths() {
#ifdef _WIN32
  static const std::vector<std::string> paths = {
      R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
      R"(C:\Program Files (x86)\Google\Chrome\Application\chrome.exe)",
      perUser(R"(Google\Chrome\Application\chrome.exe)"),
  };
#else
  static const std::vector<std::string> paths = {
      "/usr/bin/google-chrome-stable", "/usr/bin/google-chrome",   "/opt/google/chrome/chrome",
      "/opt/google/chrome/google-chrome", "/usr/bin/chromium",     "/usr/bin/chromium-browser",
      "/snap/bin/chromium",
  };
#endif
  return paths;
}

const std::vector<std::string>& installedEdgePaths() {
#ifdef _WIN32
  static const std::vector<std::string> paths = {
      R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)",
      R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)",
      perUser(R"(Microsoft\Edge\Application\msedge.exe)"),
  };
#else
  static const std::vector<std::string> paths = {
      "/usr/bin/microsoft-edge-stable",
      "/usr/bin/microsoft-edge",
      "/opt/microsoft/msedge/msedge",
  };
#endif
  return paths;
}

}  // namespace

std::vector<std::string> chromePaths() {
  std::lock_guard lk(locationsMu);
  return locationsOverride ? locationsOverride->chrome : installedChromePaths();
}

std::vector<std::string> edgePaths() {
  std::lock_guard lk(locationsMu);
  return locationsOverride ? locationsOverride->edge : installedEdgePaths();
}

ScopedBrowserLocations::ScopedBrowserLocations(std::vector<std::string> chrome, std::vector<std::string> edge) {
  std::lock_guard lk(locationsMu);
  previous_ = std::exchange(locationsOverride, Lists{std::move(chrome), std::move(edge)});
}

ScopedBrowserLocations::~ScopedBrowserLocations() {
  std::lock_guard lk(locationsMu);
  locationsOverride = std::move(previous_);
}

std::vector<std::string> CandidatePaths() {
  std::vector<std::string> all = chromePaths();
  std::vector<std::string> edge = edgePaths();
  all.insert(all.end(), edge.begin(), edge.end());
  return all;
}

// An unknown kind fails before the environment is looked at, so VN_BROWSER_PATH cannot rescue a
// misspelt one.
Result<std::string> FindBrowserKind(std::string_view kind) {
  std::vector<std::string> candidates;
  if (kind.empty()) {
    candidates = CandidatePaths();
  } else if (kind == "edge") {
    candidates = edgePaths();
  } else if (kind == "chrome") {
    candidates = chromePaths();
  } else {
    return failf("未知浏览器类型: {}", quote(kind));
  }

  // An override that is missing or of the other kind is passed over without an error. With kind
  // "edge", a forced "/opt/test/chrome" is ignored and the usual Edge paths are tried.
  if (const char* forced = std::getenv("VN_BROWSER_PATH");
      forced && isExecutableFile(forced) && (kind.empty() || kind == BrowserKindOf(forced))) {
    return std::string(forced);
  }
  for (const auto& path : candidates) {
    if (isExecutableFile(path)) return path;
  }
  if (kind == "edge") return fail("未找到 Edge（Windows 11 一般自带，请确认未卸载）");
  if (kind == "chrome") return fail("未找到 Chrome，请确认已安装");
  return fail("未找到 Chrome/Edge，请确认已安装");
}

// Anything not recognised as Edge counts as Chrome, so Chromium or a renamed binary satisfies a
// request for "chrome". Case is ignored: "MSEdge.exe" gives "edge".
std::string BrowserKindOf(std::string_view path) {
  std::string name = toLowerAscii(fileName(path));
  // Windows names the program msedge.exe; Linux installs msedge behind microsoft-edge* links.
  if (name == "msedge.exe" || name == "msedge" || startsWith(name, "microsoft-edge")) return "edge";
  return "chrome";
}

}  // namespace vn::chrome
