#pragma once
// Durable writes: a file that is about to be renamed into place or verified must be on the
// disk first, or a power cut can leave the new name pointing at empty or partial data.
#include <cstdio>

namespace vn {

// Flushes the stream's buffer and the file's data to the disk; false on failure (errno set).
bool flushToDisk(std::FILE* f);

}  // namespace vn
