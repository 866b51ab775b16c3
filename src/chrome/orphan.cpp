/*
 * Recognises browsers from their command lines by text alone. ScanOrphans filters out helpers with
 * isBrowserHelper, then passes the path from userDataDir to profileDirUnder, which turns it into a
 * kind and a directory name.
 */
#include "chrome/orphan.h"

#include "base/strings.h"
#include "chrome/browser_paths.h"
#include "chrome/profile_layout.h"
#include "chrome/utf8_path.h"

namespace vn::chrome {

std::string userDataDir(const std::vector<std::string>& args) {
  constexpr std::string_view kSwitch = "--user-data-dir=";
  // Element 0 is the program itself, so the search begins after it.
  for (size_t i = 1; i < args.size(); ++i) {
#ifdef _WIN32
    bool match = startsWith(toLowerAscii(args[i].substr(0, kSwitch.size())), kSwitch);
#else
    bool match = startsWith(args[i], kSwitch);
#endif
    if (match) return args[i].substr(kSwitch.size());
  }
  return {};
}

bool isBrowserHelper(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (toLowerAscii(a).find("--type=") != std::string::npos) return true;
  }
  return false;
}

std::optional<ProfileLocation> profileDirUnder(std::string_view dataDir, std::string_view dir) {
  if (dir.empty()) return std::nullopt;
  for (std::string_view kind : Kinds) {
    auto first = firstElementBelow(pathFromUtf8(profileRootIn(dataDir, kind)), pathFromUtf8(dir));
    // Below chrome-profiles, "Acc1/Default" yields kind "chrome" and "acc1"; ScanOrphans lowers
    // launching names likewise before comparing.
    if (first && !first->empty() && *first != ".") return ProfileLocation{std::string(kind), toLowerAscii(*first)};
  }
  return std::nullopt;
}

}  // namespace vn::chrome
