// Random bytes through OpenSSL's generator, seeded from the kernel.
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/random_source.h"

namespace vn {

void fillRandom(void* p, size_t n) {
  auto* out = static_cast<unsigned char*>(p);
  while (n > 0) {
    int chunk = static_cast<int>(std::min<size_t>(n, std::numeric_limits<int>::max()));
    if (RAND_bytes(out, chunk) != 1) {
      std::fputs("fatal: the cryptographic random source failed\n", stderr);
      std::abort();
    }
    out += chunk;
    n -= static_cast<size_t>(chunk);
  }
}

}  // namespace vn
