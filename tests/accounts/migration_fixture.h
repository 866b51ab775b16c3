#pragma once
// A data directory of an earlier version: accounts and settings keyed "acc-N", directories
// named "acc-N" under logs and the browser profile roots, each holding a file that names
// where it came from, so a test can tell that no directory was lost or mixed up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/scratch_dir.h"

namespace vn::testing {

namespace fs = std::filesystem;

inline const char* const kAccountDirRoots[] = {"logs", "chrome-profiles", "edge-profiles"};

class MigrationFixture : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1); }

  fs::path root() const { return dir.path(); }

  void writeAccounts(const nlohmann::json& list) { std::ofstream(root() / "accounts.json") << list.dump(2); }
  void writeSettings(const nlohmann::json& map) { std::ofstream(root() / "settings.json") << map.dump(2); }

  // Makes <root>/<folder>/<name> holding a file "origin" with the given text.
  void makeDir(const std::string& folder, const std::string& name, const std::string& origin) {
    fs::create_directories(root() / folder / name);
    std::ofstream(root() / folder / name / "origin") << origin;
  }
  std::string originIn(const std::string& folder, const std::string& name) const {
    std::ifstream in(root() / folder / name / "origin");
    std::stringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string("<missing>");
  }

  std::vector<std::string> entries(const std::string& folder = "") const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root() / folder, ec)) names.insert(e.path().filename().string());
    return {names.begin(), names.end()};
  }
  std::vector<std::string> matching(const std::string& folder, const std::string& pattern) const {
    std::vector<std::string> out;
    const std::regex re(pattern);
    for (const auto& name : entries(folder))
      if (std::regex_match(name, re)) out.push_back(name);
    return out;
  }
  std::vector<std::string> backups() const { return matching("", R"(.*\.bak-.*)"); }

  nlohmann::json settingsOnDisk() const {
    std::ifstream in(root() / "settings.json");
    return nlohmann::json::parse(in);
  }

  static bool isUUID(const std::string& id) {
    static const std::regex re("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(id, re);
  }

  ScratchDir dir, keyDir;
};

}  // namespace vn::testing
