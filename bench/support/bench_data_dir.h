#pragma once
// What a benchmark that opens the desktop components sets up first: the program's own page
// scripts taken from the source tree, and a fresh data folder with its credential key inside.
#include <filesystem>
#include <optional>
#include <string_view>

namespace vn::bench {

// Points the page-script variables at the source tree's assets and makes a new folder
// "<temp>/vn-bench-<name>-XXXXXX" holding the credential key; the folder, or none when it
// could not be made.
std::optional<std::filesystem::path> prepareDataDir(std::string_view name);

}  // namespace vn::bench
