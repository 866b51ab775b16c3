#pragma once
// Where browser profiles live in the data directory, and the path rules that keep every
// profile operation inside its profile root.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vn::chrome {

// dataDir joined with "edge-profiles" for "edge", with "chrome-profiles" for any other kind.
std::string profileRootIn(std::string_view dataDir, std::string_view kind);

// The first path element of target below root, when target lies strictly below root; both
// are compared after resolving "." and ".." and repeated separators (without consulting
// the file system). Elements compare case-insensitively on Windows.
std::optional<std::string> firstElementBelow(const std::filesystem::path& root, const std::filesystem::path& target);

// Chrome on Linux and macOS marks a profile in use by the symbolic link SingletonLock, whose
// target reads "<host>-<pid>". The lock is stale, and may be removed, when it names another
// host, a process that is no longer alive, or cannot be read as such a pair.
bool singletonLockIsStale(std::string_view lockTarget, std::string_view localHost,
                          const std::function<bool(int)>& processAlive);

}  // namespace vn::chrome
