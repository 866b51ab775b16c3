#pragma once
// Randomness from the operating system's cryptographic source (base/random_source.h): keys,
// nonces, account ids, unguessable temporary file names.
#include <cstdint>
#include <string>

namespace vn {

std::string randomBytes(size_t n);
uint64_t randomUint64();
// A version-4 UUID, lower-case, 36 characters with dashes.
std::string newUUIDv4();

}  // namespace vn
