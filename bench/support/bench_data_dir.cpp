#include "bench/support/bench_data_dir.h"

#include <stdlib.h>

#include <string>

namespace vn::bench {

std::optional<std::filesystem::path> prepareDataDir(std::string_view name) {
  const std::string assets = std::string(VN_SOURCE_DIR) + "/assets/";
  ::setenv("VN_LIB_JS", (assets + "lib.built.js").c_str(), 1);
  ::setenv("VN_PANEL_JS", (assets + "game-panel.js").c_str(), 1);
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("vn-bench-" + std::string(name) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  const std::filesystem::path dataDir = pattern;
  ::setenv("VN_PROTECT_KEY_FILE", (dataDir / "protect.key").c_str(), 1);
  return dataDir;
}

}  // namespace vn::bench
