// Random bytes from the system's preferred generator (BCryptGenRandom).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/random_source.h"
#include "base/windows/bcrypt.h"

namespace vn {

void fillRandom(void* p, size_t n) {
  auto* out = static_cast<unsigned char*>(p);
  while (n > 0) {
    auto chunk = static_cast<unsigned long>(std::min<size_t>(n, std::numeric_limits<unsigned long>::max()));
    if (BCryptGenRandom(nullptr, out, chunk, win32::kUseSystemPreferredRng) != 0) {
      std::fputs("fatal: the cryptographic random source failed\n", stderr);
      std::abort();
    }
    out += chunk;
    n -= chunk;
  }
}

}  // namespace vn
