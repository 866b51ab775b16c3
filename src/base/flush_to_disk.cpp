#include "base/flush_to_disk.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vn {

bool flushToDisk(std::FILE* f) {
  if (std::fflush(f) != 0) return false;
#ifdef _WIN32
  return ::_commit(::_fileno(f)) == 0;
#else
  return ::fsync(::fileno(f)) == 0;
#endif
}

}  // namespace vn
