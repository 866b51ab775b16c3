#pragma once
// Start-up clean-up of the data directory: the temporary files of writes that a crash, a kill
// or a power cut interrupted before the rename (accounts-*.tmp holds every sealed credential).
#include <string>

namespace vn::app {

// Only while this process holds the data directory's single-instance lock: then no other copy
// of the program can be in the middle of writing one of these files.
void removeInterruptedWrites(const std::string& dataDir);

}  // namespace vn::app
