#pragma once
// The injection assets (game panel, operations library, task list): where they are looked
// for, the checks a candidate file must pass (size and marker, and the SHA-256 of its folder's
// manifest.json when there is one), and the strict check of a whole asset folder. Files are
// read again at every use, so a package installed while the program runs counts at once.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vn::inject {

struct AssetSpec {
  std::string_view fileName;
  std::string_view envVar;
  std::string_view marker;
};

inline constexpr AssetSpec kGamePanel{"game-panel.js", "VN_PANEL_JS", "__VN_PANEL"};
inline constexpr AssetSpec kLibJS{"lib.built.js", "VN_LIB_JS", "__VN_LIB"};
inline constexpr AssetSpec kTasksJSON{"tasks.json", "VN_TASKS_JSON", "\"tasks\""};
// In the order the strict folder check and the start-up report walk them.
inline constexpr AssetSpec kAllAssets[] = {kGamePanel, kLibJS, kTasksJSON};

// manifest.json of an asset folder.
struct Manifest {
  std::string Product;
  std::string Version;
  std::string InjectVersion;
  std::map<std::string, std::string> Files;  // file name -> hexadecimal SHA-256
};

struct ResolvedAsset {
  std::filesystem::path path;      // absolute
  std::string content;
  std::vector<std::string> notes;  // one per rejected candidate before it
};

struct LoadedAsset {
  std::string content;
  std::string source;  // "磁盘 <absolute path> <KiB>KB"
};

// Candidates in search order: the environment variable's path, the installed package
// (<dataDir>/desktop/pkg/assets), the shipped folder beside the program, the source tree's
// assets above the program's build folder, and <dataDir>/../vn-desktop/assets.
std::vector<std::filesystem::path> assetPaths(const std::filesystem::path& dataDir, std::string_view envVar,
                                              std::string_view fileName);
// The first candidate that reads and passes the content and manifest checks.
Result<ResolvedAsset> resolveAsset(const std::filesystem::path& dataDir, std::string_view envVar,
                                   std::string_view fileName, std::string_view marker);
Result<LoadedAsset> loadAsset(const std::filesystem::path& dataDir, const AssetSpec& asset);

Result<LoadedAsset> LoadGamePanel(const std::filesystem::path& dataDir);
Result<LoadedAsset> LoadLibJS(const std::filesystem::path& dataDir);
Result<LoadedAsset> LoadTasksJSON(const std::filesystem::path& dataDir);

// The folder game-panel.js is taken from.
Result<std::filesystem::path> ActiveAssetsDir(const std::filesystem::path& dataDir);
// The assets folder beside the program; empty when the program's path is unknown.
std::filesystem::path ShippedAssetsDir();

Result<Manifest> ReadManifest(const std::filesystem::path& dir);
// The JSON text of a manifest; every key is optional, present ones must have their types.
Result<Manifest> ParseManifest(std::string_view text);
// Strict check of a whole folder: a manifest, and every asset present, well-formed and
// matching its digest.
Result<void> VerifyAssetsDir(const std::filesystem::path& dir);

// The start precondition: the library and the panel can be loaded.
Result<void> CheckAssets(const std::filesystem::path& dataDir);
// Logs where each asset comes from (or why it cannot be had).
void logAssetSources(const std::filesystem::path& dataDir);
// The active folder's manifest injectVersion, else the VERSION constant of its game-panel.js;
// empty when neither is known.
std::string currentInjectVersion(const std::filesystem::path& dataDir);

// At least 1 KiB and holding the marker anywhere.
bool contentPasses(std::string_view content, std::string_view marker);

}  // namespace vn::inject
