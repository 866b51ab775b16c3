#include "inject/assets.h"

#include <cstdlib>
#include <regex>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/atomic_file.h"
#include "base/hash.h"
#include "base/log.h"
#include "base/strict_fields.h"
#include "base/strings.h"
#include "inject/program_path.h"

namespace vn::inject {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr size_t kMinAssetBytes = 1024;
constexpr std::string_view kManifestName = "manifest.json";

// How far above the program's folder the source tree of a build may lie
// (<root>/build/<preset>/tests/<layer>/<test> is four levels).
constexpr int kSourceTreeSearchDepth = 6;

// Only the file table; the other keys of a manifest do not matter to a single candidate.
Result<std::map<std::string, std::string>> decodeFiles(const json& doc) {
  if (!doc.is_object()) return fail("内容应为 JSON 对象");
  std::map<std::string, std::string> files;
  const json* table = jsonread::member(doc, "files");
  if (!table || table->is_null()) return files;
  if (!table->is_object()) return fail("files 应为对象");
  for (const auto& [name, digest] : table->items()) {
    if (!digest.is_string()) return failf("files.{} 应为文本", name);
    files[name] = digest.get<std::string>();
  }
  return files;
}

Result<json> parseJson(std::string_view text) {
  auto doc = jsonread::parse(text);
  if (!doc) return fail("不是 JSON");
  return std::move(*doc);
}

}  // namespace

Result<Manifest> ParseManifest(std::string_view text) {
  auto doc = parseJson(text);
  if (!doc) return fail(doc.error());
  auto files = decodeFiles(*doc);
  if (!files) return fail(files.error());
  jsonread::StrictFields f(*doc);
  Manifest m;
  m.Product = f.text("product");
  m.Version = f.text("version");
  m.InjectVersion = f.text("injectVersion");
  m.Files = std::move(*files);
  if (auto ok = f.check(); !ok) return fail(ok.error());
  return m;
}

namespace {

bool digestMatches(std::string_view content, std::string_view expected) {
  // Only the expected digest is lowered, so a manifest may write its hexadecimal digits in either
  // case.
  return sha256Hex(content) == toLowerAscii(expected);
}

// The manifest check of one search candidate: a folder without a readable manifest passes.
Result<void> manifestCheck(const fs::path& folder, std::string_view fileName, std::string_view content) {
  auto text = readFile((folder / kManifestName).string());
  if (!text) return {};
  auto doc = parseJson(*text);
  // A parse failure is folded into files, so bad JSON and a bad file table share one error path.
  // Unlike an absent manifest, a broken one rejects the candidate.
  auto files = doc ? decodeFiles(*doc) : fail(doc.error());
  if (!files) return failf("manifest.json 解析失败: {}", files.error().message());
  auto entry = files->find(std::string(fileName));
  if (entry == files->end()) return failf("manifest.json 里没有 {} 的记录", fileName);
  if (!digestMatches(content, entry->second)) return fail("sha256 与 manifest 不符（资源包被改动过？）");
  return {};
}

std::string envValue(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  // An unset variable and an empty one read alike, so neither adds a candidate in assetPaths.
  return v ? v : "";
}

// The nearest folder above the program's own that looks like this project's source tree.
fs::path sourceTreeAssets(const fs::path& programDir) {
  std::error_code ec;
  // The search starts one level above the program's folder. For a program in /src/build/x/tests/a
  // it tests /src/build/x/tests, /src/build/x, /src/build and then /src.
  fs::path dir = programDir.parent_path();
  for (int i = 0; i < kSourceTreeSearchDepth && !dir.empty(); ++i) {
    if (fs::is_regular_file(dir / "CMakeLists.txt", ec) && fs::is_directory(dir / "assets", ec)) return dir / "assets";
    // The parent of a root folder is the root itself, so without this the remaining rounds would
    // test the root again.
    if (dir == dir.parent_path()) break;
    dir = dir.parent_path();
  }
  return {};
}

// If the path cannot be made absolute it is returned as it was, because an asset that was already
// read should not fail over its description.
fs::path absoluteOrAsFound(const fs::path& p) {
  std::error_code ec;
  auto abs = fs::absolute(p, ec);
  return ec ? p : abs.lexically_normal();
}

std::string sourceDescription(const fs::path& path, size_t bytes) {
  // Whole KiB, truncated: 2047 bytes are shown as 1KB.
  return fmt::format("磁盘 {} {}KB", path.string(), bytes / 1024);
}

}  // namespace

bool contentPasses(std::string_view content, std::string_view marker) {
  return content.size() >= kMinAssetBytes && content.find(marker) != std::string_view::npos;
}

std::vector<fs::path> assetPaths(const fs::path& dataDir, std::string_view envVar, std::string_view fileName) {
  std::vector<fs::path> out;
  // The variable names the asset itself, not a folder. It is only the first candidate: if it is
  // rejected, the search goes on with the others.
  if (auto explicitPath = envValue(envVar); !explicitPath.empty()) out.emplace_back(explicitPath);
  if (!dataDir.empty()) out.push_back((dataDir / "desktop" / "pkg" / "assets" / fileName).lexically_normal());
  // When the program's path is unknown, the shipped folder and the source tree both drop out, and
  // the candidates under dataDir remain.
  if (const fs::path program = programPath(); !program.empty()) {
    const fs::path programDir = program.parent_path();
    out.push_back((programDir / "assets" / fileName).lexically_normal());
    if (fs::path dev = sourceTreeAssets(programDir); !dev.empty()) out.push_back((dev / fileName).lexically_normal());
  }
  // Normalising removes ".." together with the name before it: a dataDir of /home/u/data leads to
  // /home/u/vn-desktop/assets.
  if (!dataDir.empty()) out.push_back((dataDir / ".." / "vn-desktop" / "assets" / fileName).lexically_normal());
  return out;
}

Result<ResolvedAsset> resolveAsset(const fs::path& dataDir, std::string_view envVar, std::string_view fileName,
                                   std::string_view marker) {
  std::vector<std::string> notes;
  for (const fs::path& candidate : assetPaths(dataDir, envVar, fileName)) {
    auto content = readFile(candidate.string());
    if (!content) {
      notes.push_back(fmt::format("{}（读不到）", candidate.string()));
      continue;
    }
    if (!contentPasses(*content, marker)) {
      notes.push_back(fmt::format("{}（内容不合格：太短或缺 marker {}）", candidate.string(), marker));
      continue;
    }
    // The manifest is the one beside the candidate, and the entry is looked up by fileName, even
    // if the environment variable points to a file with another name.
    if (auto checked = manifestCheck(candidate.parent_path(), fileName, *content); !checked) {
      notes.push_back(fmt::format("{}（{}）", candidate.string(), checked.error().message()));
      continue;
    }
    // The notes go along on success too, so a caller can see which earlier candidates were passed
    // over and why.
    return ResolvedAsset{absoluteOrAsFound(candidate), std::move(*content), std::move(notes)};
  }
  std::string tried;
  // Each rejected candidate's reason ends up in the one error message, in search order.
  for (size_t i = 0; i < notes.size(); ++i) tried += (i ? "；" : "") + notes[i];
  return failf("注入产物缺失：{}。开发时跑 node vn-inject/build/index.js all 重建；发布版请确认 exe 同级 assets/ 目录完整。找过：{}",
               fileName, tried);
}

Result<LoadedAsset> loadAsset(const fs::path& dataDir, const AssetSpec& asset) {
  auto resolved = resolveAsset(dataDir, asset.envVar, asset.fileName, asset.marker);
  if (!resolved) return fail(resolved.error());
  // Must be built before the next line moves the content out, since it needs the content's size.
  std::string source = sourceDescription(resolved->path, resolved->content.size());
  return LoadedAsset{std::move(resolved->content), std::move(source)};
}

Result<LoadedAsset> LoadGamePanel(const fs::path& dataDir) { return loadAsset(dataDir, kGamePanel); }
Result<LoadedAsset> LoadLibJS(const fs::path& dataDir) { return loadAsset(dataDir, kLibJS); }
Result<LoadedAsset> LoadTasksJSON(const fs::path& dataDir) { return loadAsset(dataDir, kTasksJSON); }

// Runs the panel's full search and checks just to learn its folder, so a path given in the panel's
// environment variable decides this folder as well.
Result<fs::path> ActiveAssetsDir(const fs::path& dataDir) {
  auto resolved = resolveAsset(dataDir, kGamePanel.envVar, kGamePanel.fileName, kGamePanel.marker);
  if (!resolved) return fail(resolved.error());
  return resolved->path.parent_path();
}

fs::path ShippedAssetsDir() {
  const fs::path program = programPath();
  return program.empty() ? fs::path() : program.parent_path() / "assets";
}

Result<Manifest> ReadManifest(const fs::path& dir) {
  auto text = readFile((dir / kManifestName).string());
  if (!text) return fail(text.error());
  auto manifest = ParseManifest(*text);
  if (!manifest) return failWrap("manifest.json 解析失败", manifest.error());
  return manifest;
}

Result<void> VerifyAssetsDir(const fs::path& dir) {
  auto manifest = ReadManifest(dir);
  if (!manifest) return failWrap("manifest.json", manifest.error());
  // Stops at the first asset that fails. Other files in the folder, and manifest entries for other
  // names, are not looked at.
  for (const AssetSpec& asset : kAllAssets) {
    auto content = readFile((dir / asset.fileName).string());
    if (!content) return failWrap(asset.fileName, content.error());
    if (!contentPasses(*content, asset.marker)) {
      return failf("{} 内容不合格（太短或缺 marker {}）", asset.fileName, asset.marker);
    }
    auto entry = manifest->Files.find(std::string(asset.fileName));
    if (entry == manifest->Files.end()) return failf("manifest.json 里没有 {} 的记录", asset.fileName);
    if (!digestMatches(*content, entry->second)) return failf("{} sha256 与 manifest 不符", asset.fileName);
  }
  return {};
}

// The task list is not part of this check, so a start can pass without it.
Result<void> CheckAssets(const fs::path& dataDir) {
  if (auto lib = LoadLibJS(dataDir); !lib) return fail(lib.error());
  if (auto panel = LoadGamePanel(dataDir); !panel) return fail(panel.error());
  return {};
}

void logAssetSources(const fs::path& dataDir) {
  using Loader = Result<LoadedAsset> (*)(const fs::path&);
  const std::pair<std::string_view, Loader> loaders[] = {
      {kGamePanel.fileName, LoadGamePanel}, {kLibJS.fileName, LoadLibJS}, {kTasksJSON.fileName, LoadTasksJSON}};
  // A failing asset logs its reason and the loop carries on, so one missing asset does not hide
  // the state of the others.
  for (const auto& [name, load] : loaders) {
    if (auto asset = load(dataDir)) {
      logf("[资源] {} ← {}", name, asset->source);
    } else {
      logf("[资源] {} ❌ {}", name, asset.error());
    }
  }
}

std::string currentInjectVersion(const fs::path& dataDir) {
  auto dir = ActiveAssetsDir(dataDir);
  if (!dir) return "";
  // A manifest that is missing or broken, or whose injectVersion is blank, does not end the
  // search; the panel's own text is tried next.
  if (auto manifest = ReadManifest(*dir)) {
    if (auto v = trimSpace(manifest->InjectVersion); !v.empty()) return std::string(v);
  }
  auto panel = readFile((*dir / kGamePanel.fileName).string());
  if (!panel) return "";
  // Compiled once and kept. The version must begin with a digit: '1.4.0-b2' is returned whole,
  // while 'v1.4' does not match.
  static const std::regex versionConst("const VERSION = '([0-9][0-9A-Za-z._-]*)'");
  std::smatch m;
  if (!std::regex_search(*panel, m, versionConst)) return "";
  return m[1].str();
}

}  // namespace vn::inject
