#pragma once
// The temporary files that writeFileAtomic() leaves behind when the process dies between
// creating one and renaming it into place. Nothing ever reads them; a credential file's
// temporary copy holds every sealed credential, so they are removed once no writer can own
// them any more (the data directory's single-instance lock is held).
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vn {

// True when writeFileAtomic() may have named a temporary file `name` under `tempPattern`: the
// pattern's last '*' stands for the decimal digits of a 32-bit number.
bool isAtomicWriteTempName(std::string_view name, std::string_view tempPattern);

struct StaleTempRemoval {
  std::vector<std::string> removed;  // file names, in no particular order
  std::vector<Error> failures;       // files that stay, and why
};

// Removes the regular files directly in `dir` (never in its subfolders, never symbolic links)
// whose names match one of the patterns. Fails only when the folder cannot be listed; a
// missing folder has nothing to remove.
Result<StaleTempRemoval> removeStaleTempFiles(const std::string& dir, const std::vector<std::string>& tempPatterns);

}  // namespace vn
