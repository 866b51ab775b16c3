#pragma once
// Where Chrome and Edge are installed, and which kind a browser executable is.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vn::chrome {

// The browser kinds, in the order profiles are looked for.
inline constexpr std::array<std::string_view, 2> Kinds = {"chrome", "edge"};

// Candidate executables, in the order they are tried. On Windows the per-user install under
// LOCALAPPDATA is included when that variable is set.
std::vector<std::string> chromePaths();
std::vector<std::string> edgePaths();
// chromePaths() followed by edgePaths().
std::vector<std::string> CandidatePaths();

// The first installed executable of the kind ("chrome", "edge", or empty for either).
// VN_BROWSER_PATH, when it names a file of the asked kind, takes precedence (for test and
// demonstration setups with a browser outside the usual places).
Result<std::string> FindBrowserKind(std::string_view kind);

// "edge" for an Edge executable, otherwise "chrome".
std::string BrowserKindOf(std::string_view path);

// While it lives, the candidate lists are the given ones instead of the platform's usual
// places: tests of a machine with another browser, or with none. Not for concurrent use.
class ScopedBrowserLocations {
 public:
  ScopedBrowserLocations(std::vector<std::string> chrome, std::vector<std::string> edge);
  ~ScopedBrowserLocations();
  ScopedBrowserLocations(const ScopedBrowserLocations&) = delete;
  ScopedBrowserLocations& operator=(const ScopedBrowserLocations&) = delete;

  struct Lists {
    std::vector<std::string> chrome, edge;
  };

 private:
  std::optional<Lists> previous_;
};

}  // namespace vn::chrome
