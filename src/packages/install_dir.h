#pragma once
// Putting an extracted package in place of the installed one, and tidying the package root
// after a check that did not finish. The two renames of the swap are the only moment without
// an "assets" folder; a kill there leaves the previous folder whole under "assets.old", and
// the tidying puts it back before anything is removed, so the only good copy is never lost.
#include <functional>
#include <string_view>

#include "base/error.h"
#include "packages/package_dirs.h"

namespace vn::packages {

// Test seam: called before each change the swap makes ("remove old", "move aside",
// "move in", "remove old after"), so a test can end the process there.
using SwapStep = std::function<void(std::string_view step)>;

// Renames "assets.new" to "assets", keeping the previous "assets" under "assets.old" until
// the new one is in place (and putting it back if that fails).
Result<void> installDir(const PackageDirs& dirs, const SwapStep& reached = {});

// When "assets" is missing but "assets.old" is a complete asset folder (a swap interrupted
// between its renames), puts it back as "assets". True when it did.
bool restoreInterruptedSwap(const PackageDirs& dirs);

// Removes a folder with everything in it. It is first renamed out of the way, so that a kill
// part-way leaves no half-deleted "assets" for the asset search to mix files from.
Result<void> removeDir(const PackageDirs& dirs, const std::filesystem::path& dir);

}  // namespace vn::packages
