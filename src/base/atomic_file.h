#pragma once
// Whole-file reads and crash-safe whole-file writes. A write goes to a uniquely named
// temporary file in the target's folder, is flushed to disk and renamed over the target, so
// a reader (or the next start after a crash or power cut) sees either the old or the new
// content, never a mix.
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/os_error.h"

namespace vn {

struct AtomicWriteOptions {
  int mode = 0644;                  // permission of the new file (before the umask)
  std::string tempPattern = "*.tmp";  // the last '*' becomes random digits
  bool createDir = true;            // create the target's folder (0755) when missing
};

Result<void> writeFileAtomic(const std::string& path, std::string_view bytes, const AtomicWriteOptions& options = {});

// The whole file. A missing file fails with an error whose is(errNotExist()) is true.
Result<std::string> readFile(const std::string& path);

// Creates the folder and any missing parents; an existing folder is fine.
Result<void> makeDirs(const std::string& path, int mode = 0755);

}  // namespace vn
