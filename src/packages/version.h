#pragma once
// Version texts of injection packages: an optional leading "v", then numbers separated by
// ".". Each part counts by its leading decimal digits (none: 0); missing parts count 0, so
// v1.2 equals 1.2.0 and 1.10 is higher than 1.9.
#include <cstdint>
#include <string_view>
#include <vector>

namespace vn::packages {

std::vector<int64_t> parseVersion(std::string_view text);
// Negative, zero or positive as a is lower than, equal to or higher than b.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace vn::packages
