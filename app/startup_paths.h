#pragma once
// Where the program keeps its data and how copies of it recognise each other. No Qt here, so
// the rules are unit-tested on their own.
#include <string>
#include <string_view>
#include <vector>

namespace vn::app {

// Whether two spellings of one folder that differ only in letter case name the same folder.
#ifdef _WIN32
inline constexpr bool kPathsIgnoreCase = true;
#else
inline constexpr bool kPathsIgnoreCase = false;
#endif

// The value of the first "-data-dir X", "--data-dir X", "-data-dir=X" or "--data-dir=X" among
// the arguments after the program name; empty when there is none.
std::string dataDirOverride(const std::vector<std::string>& args);

// The data directory: the override made absolute; else "data" beside the program; else
// "data" one level up; else "data" in the working directory. executablePath may be empty
// when the program's own path is unknown.
std::string resolveDataDir(const std::string& override, const std::string& executablePath);

// The running program's own file, or empty.
std::string currentExecutablePath();

bool dirExists(const std::string& path);

// Lexical clean-up: repeated separators, "." and resolvable ".." removed, no trailing
// separator ("." for an empty path).
std::string cleanPath(std::string_view path);

// "vn-desktop-<FNV-1a 64 of the cleaned path, lower-case hex>". Letter case is folded only
// where the file system ignores it, so folders that differ in case stay distinct elsewhere.
std::string singleInstanceID(std::string_view dataDir, bool foldCase = kPathsIgnoreCase);

}  // namespace vn::app
