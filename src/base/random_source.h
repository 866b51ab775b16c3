#pragma once
// The operating system's cryptographic random source behind base/random.h. Aborts when the
// source fails: without it no key or id the program hands out would be safe.
#include <cstddef>

namespace vn {

void fillRandom(void* out, size_t size);

}  // namespace vn
