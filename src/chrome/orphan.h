#pragma once
// Browsers left running by an earlier run of the program, recognised by a user-data
// directory inside one of the program's profile roots.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vn::chrome {

struct Orphan {
  int PID = 0;
  std::string Kind;        // "chrome" or "edge": the profile root it was found under
  std::string ProfileDir;  // the first path element below that root, in lower case
};

struct ProfileLocation {
  std::string kind;
  std::string profileDir;  // lower case
};

// The value of the first "--user-data-dir=" argument; empty when there is none. The switch
// name is matched case-insensitively on Windows, as Chrome does there.
std::string userDataDir(const std::vector<std::string>& args);

// A helper process of a browser (renderer, GPU, utility, zygote…) rather than the browser
// itself. Helpers may rewrite their argument area into one blank-separated string, so every
// argument is searched, not only whole ones.
bool isBrowserHelper(const std::vector<std::string>& args);

// The kind and profile directory name of dir when it lies below a profile root of dataDir
// (chrome first, then edge); nothing for the root itself or anything outside.
std::optional<ProfileLocation> profileDirUnder(std::string_view dataDir, std::string_view dir);

}  // namespace vn::chrome
